#pragma once
// A month of the calendar, as the import takes one: a month from 1 to 12 of a year from
// kFirstYear on. Read from what a user typed once, in fromNumbers, and passed on as a value;
// everything built from it (log names, the ledger's month, messages) needs no check of its own.

#include <compare>
#include <string>

#include "base/result.h"

namespace vqrlog {

inline constexpr int kFirstYear = 1998;  // the first year an import accepts
// The last year of the original list. A list that ended there refused every month from 2006
// on, so the current year extends it: the last year accepted is the later of the two.
inline constexpr int kLastListedYear = 2005;
constexpr int lastAcceptedYear(int currentYear) {
    return currentYear > kLastListedYear ? currentYear : kLastListedYear;
}
// The accepted years as the command line names them after a refused year.
std::string acceptedYearsText(int lastYear);

// Which of the two numbers a month was refused for: the month is checked first.
enum class MonthFault { Month, Year };

struct CalendarMonth {
    int month;  // 1 to 12
    int year;

    // Numbers as the import reads them from text (the text's number prefix): a month from 1 to
    // 12 and a year from kFirstYear to lastYear, both whole. The log names and the guard are
    // built from these, so a number that is not whole (3.5) is refused like one out of range.
    static Result<CalendarMonth, MonthFault> fromNumbers(double month, double year, int lastYear);

    // "03/2004", as every message and listing names a month.
    std::string text() const;

    CalendarMonth previous() const {
        return month == 1 ? CalendarMonth{12, year - 1} : CalendarMonth{month - 1, year};
    }

    // Earlier months first, as the calendar runs.
    friend constexpr auto operator<=>(const CalendarMonth& a, const CalendarMonth& b) {
        if (const auto byYear = a.year <=> b.year; byYear != 0) return byYear;
        return a.month <=> b.month;
    }
    friend constexpr bool operator==(const CalendarMonth&, const CalendarMonth&) = default;
};

}  // namespace vqrlog
