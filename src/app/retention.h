#pragma once
// The retention: which months KeepMonths in the settings (monthsKept) lets go, by the calendar.

#include "app/start_up.h"
#include "base/datetime.h"

namespace vqrlog {

// The first month the retention keeps on `today`: `monthsKept` months before today's month.
// It, every month after it and the running month stay; every month before it has been over
// for `monthsKept` whole months or more, and goes.
CalendarMonth firstMonthKept(const DateTime& today, int monthsKept);

}  // namespace vqrlog
