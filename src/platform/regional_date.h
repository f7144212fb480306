#pragma once
// The order in which the user's regional settings write a numeric date.

#include <string_view>

#include "base/date_order.h"

namespace vqrlog::platform {

// The order of the regional settings in force: on Windows the user's short-date picture
// ("dd.MM.yyyy"), elsewhere LC_TIME's date format (overridden by LC_ALL, else LANG; the C
// locale writes month first).
DateOrder systemDateOrder();

// The order of d, M and y in a Windows short-date picture ("dd.MM.yyyy", "M/d/yyyy",
// "yyyy-MM-dd"). Text in single quotes is literal; "g" (era) and other letters don't count.
// A picture without all three parts reads month first, as the C locale does.
DateOrder dateOrderOfShortDatePicture(std::string_view picture);

// The order of the day, month and year conversions in a strftime date format ("%d.%m.%Y",
// "%m/%d/%y", "%F" is not used by any locale's D_FMT).
DateOrder dateOrderOfDateFormat(std::string_view format);

}  // namespace vqrlog::platform
