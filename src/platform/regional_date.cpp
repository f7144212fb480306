/*
 * Derives the order of day, month and year from a date pattern. Both public functions reduce their
 * pattern to the position where each part first appears, npos if it doesn't, and orderOf compares
 * the three.
 */
#include "platform/regional_date.h"

#include <algorithm>
#include <initializer_list>
#include <string>

namespace vqrlog::platform {

namespace {

constexpr auto npos = std::string_view::npos;

DateOrder orderOf(std::size_t day, std::size_t month, std::size_t year) {
    if (day == npos || month == npos || year == npos) return DateOrder::MonthDayYear;
    // "yyyy-MM-dd" has year 0, month 5 and day 8 and ends here; "dd.MM.yyyy" has 0, 3 and 6 and
    // falls to the next test.
    if (year < month && month < day) return DateOrder::YearMonthDay;
    if (day < month) return DateOrder::DayMonthYear;
    return DateOrder::MonthDayYear;
}

}  // namespace

DateOrder dateOrderOfShortDatePicture(std::string_view picture) {
    std::size_t day = npos, month = npos, year = npos;
    bool quoted = false;
    for (std::size_t i = 0; i < picture.size(); ++i) {
        const char c = picture[i];
        if (c == '\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted) continue;
        // "ddd" and "dddd" are the weekday's name, not the day of the month.
        if (c == 'd') {
            std::size_t run = 1;
            while (i + run < picture.size() && picture[i + run] == 'd') ++run;
            if (run <= 2 && day == npos) day = i;
            // Stops on the run's last letter, as the loop steps on by itself. In "dddd, d. MMMM
            // yyyy" the weekday is skipped and the day found at 6.
            i += run - 1;
        } else if (c == 'M' && month == npos) {
            month = i;
        } else if (c == 'y' && year == npos) {
            year = i;
        }
    }
    return orderOf(day, month, year);
}

DateOrder dateOrderOfDateFormat(std::string_view format) {
    const auto find = [&](std::initializer_list<const char*> codes) {
        // npos is the largest value, so codes not found never win the minimum.
        std::size_t best = npos;
        for (const char* code : codes) best = std::min(best, format.find(code));
        return best;
    };
    return orderOf(find({"%d", "%e"}), find({"%m", "%b", "%B"}), find({"%y", "%Y", "%C"}));
}

}  // namespace vqrlog::platform
