/*
 * Supplies the date order, the default month and today's date from the system's settings and
 * clock.
 */
#include "app/start_up.h"

#include <fmt/format.h>

#include <ctime>
#include <string>

#include "base/local_time.h"
#include "platform/regional_date.h"

namespace vqrlog {

DateOrder systemDateOrder() {
    return platform::systemDateOrder();
}

bool regionalDateCheckPasses(DateOrder order) {
    const auto first = convertDate("23.12.72", order);
    if (!first) return false;
    // Written day first whatever `order` says, so an order that reads the parts differently can't
    // return the same date.
    const auto written = fmt::format("{:02}.{:02}.{:04}", first->day, first->month, first->year);
    const auto again = convertDate(written, order);
    // The full year counts too: 72 read as 2072 fails.
    return again && again->day == 23 && again->month == 12 && again->year == 1972;
}

CalendarMonth defaultPeriod(const DateTime& today) {
    return CalendarMonth{today.month, today.year}.previous();
}

DateTime today() {
    const std::time_t now = std::time(nullptr);
    const std::tm local = localTime(now);
    // tm_year counts from 1900 and tm_mon from 0.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, 0, 0, 0};
}

}  // namespace vqrlog
