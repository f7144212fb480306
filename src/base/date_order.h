#pragma once
// The order in which the system's regional settings read a numeric date.

namespace vqrlog {

enum class DateOrder { DayMonthYear, MonthDayYear, YearMonthDay };

}  // namespace vqrlog
