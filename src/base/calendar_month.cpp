/*
 * Checks typed numbers before they become a month, and writes months and the accepted years as
 * text.
 */
#include "base/calendar_month.h"

#include <fmt/format.h>

#include <cmath>

namespace vqrlog {

std::string acceptedYearsText(int lastYear) {
    return fmt::format("Erlaubt sind die Jahre {} bis {}.", kFirstYear, lastYear);
}

Result<CalendarMonth, MonthFault> CalendarMonth::fromNumbers(double month, double year,
                                                             int lastYear) {
    // NaN fails both comparisons and 3.5 differs from its floor 3, so neither gets through.
    // Passing also means that the casts to int below lose nothing.
    const auto wholeIn = [](double value, int low, int high) {
        return value >= low && value <= high && value == std::floor(value);
    };
    if (!wholeIn(month, 1, 12)) return Failure{MonthFault::Month};
    if (!wholeIn(year, kFirstYear, lastYear)) return Failure{MonthFault::Year};
    return CalendarMonth{static_cast<int>(month), static_cast<int>(year)};
}

std::string CalendarMonth::text() const {
    return fmt::format("{:02}/{}", month, year);
}

}  // namespace vqrlog
