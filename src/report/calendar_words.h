#pragma once
// The calendar as the pages name it, in German: the months, long and short, and the days of
// the weekend that the daily charts shade.

#include <string>
#include <string_view>

namespace vqrlog::report {

// "März"
std::string_view monthName(int month);

// "Mär": a chart's label under a month's bar, a column's heading.
std::string_view shortMonthName(int month);

// "März 2004"
std::string monthTitle(int month, int year);

// The days a daily chart shades, as the note under it names them.
inline constexpr std::string_view kWeekendDays = "Samstage und Sonntage";

}  // namespace vqrlog::report
