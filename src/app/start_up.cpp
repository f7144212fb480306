#include "app/start_up.h"

#include <fmt/format.h>
#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <ctime>
#include <string>

namespace vqrlog {

DateOrder systemDateOrder() {
    std::setlocale(LC_TIME, "");
    const std::string format = nl_langinfo(D_FMT);
    // The order of the day, month and year conversions in the locale's date format.
    const auto find = [&](std::initializer_list<const char*> codes) {
        std::size_t best = std::string::npos;
        for (const char* code : codes) best = std::min(best, format.find(code));
        return best;
    };
    const auto day = find({"%d", "%e"});
    const auto month = find({"%m", "%b", "%B"});
    const auto year = find({"%y", "%Y", "%C"});
    if (year < month && month < day) return DateOrder::YearMonthDay;
    if (day < month) return DateOrder::DayMonthYear;
    return DateOrder::MonthDayYear;
}

bool regionalDateCheckPasses(DateOrder order) {
    const auto first = convertDate("23.12.72", order);
    if (!first) return false;
    const auto written = fmt::format("{:02}.{:02}.{:04}", first->day, first->month, first->year);
    const auto again = convertDate(written, order);
    return again && again->day == 23 && again->month == 12 && again->year == 1972;
}

Period defaultPeriod(const DateTime& today) {
    if (today.month == 1) return {12, today.year - 1};
    return {today.month - 1, today.year};
}

DateTime today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, 0, 0, 0};
}

}  // namespace vqrlog
