/*
 * Finds the oldest month to keep by counting in whole months.
 */
#include "app/retention.h"

namespace vqrlog {

CalendarMonth firstMonthKept(const DateTime& today, int monthsKept) {
    // March 2024 less 5: 24290 - 5 = 24285, which is month 10 of 2023.
    const int months = today.year * 12 + (today.month - 1) - monthsKept;  // since year 0
    return {months % 12 + 1, months / 12};
}

}  // namespace vqrlog
