// Which order a regional date setting stands for: Windows' short-date pictures and the strftime
// formats of POSIX locales, on every system.

#include "platform/regional_date.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace vqrlog::platform {
namespace {

struct OrderCase {
    const char* name;
    const char* setting;
    DateOrder order;
};

class ShortDatePicture : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ShortDatePicture, GivesTheOrderOfItsParts) {
    EXPECT_EQ(dateOrderOfShortDatePicture(GetParam().setting), GetParam().order);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, ShortDatePicture,
    ::testing::Values(
        OrderCase{"swiss", "dd.MM.yyyy", DateOrder::DayMonthYear},
        OrderCase{"swiss_short", "d.M.yy", DateOrder::DayMonthYear},
        OrderCase{"british", "dd/MM/yyyy", DateOrder::DayMonthYear},
        OrderCase{"us", "M/d/yyyy", DateOrder::MonthDayYear},
        OrderCase{"iso", "yyyy-MM-dd", DateOrder::YearMonthDay},
        OrderCase{"hungarian", "yyyy. MM. dd.", DateOrder::YearMonthDay},
        // "dddd" is the weekday, not the day: the day of the month comes after the month here.
        OrderCase{"weekday_first", "dddd, MM/dd/yyyy", DateOrder::MonthDayYear},
        OrderCase{"weekday_day_first", "ddd dd.MM.yyyy", DateOrder::DayMonthYear},
        // Letters in quotes are literal text: the "y" and "d" of 'yd' don't count.
        OrderCase{"quoted_letters", "'yd' MM/dd/yyyy", DateOrder::MonthDayYear},
        OrderCase{"era", "gg yyyy/M/d", DateOrder::YearMonthDay},
        OrderCase{"empty", "", DateOrder::MonthDayYear},
        OrderCase{"no_year", "dd.MM", DateOrder::MonthDayYear}),
    testing::CaseName());

class DateFormat : public ::testing::TestWithParam<OrderCase> {};

TEST_P(DateFormat, GivesTheOrderOfItsConversions) {
    EXPECT_EQ(dateOrderOfDateFormat(GetParam().setting), GetParam().order);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DateFormat,
    ::testing::Values(OrderCase{"swiss", "%d.%m.%Y", DateOrder::DayMonthYear},
                      OrderCase{"c_locale", "%m/%d/%y", DateOrder::MonthDayYear},
                      OrderCase{"iso", "%Y-%m-%d", DateOrder::YearMonthDay},
                      OrderCase{"month_name", "%e %B %Y", DateOrder::DayMonthYear},
                      OrderCase{"empty", "", DateOrder::MonthDayYear}),
    testing::CaseName());

}  // namespace
}  // namespace vqrlog::platform
