#include "app/start_up.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

namespace vqrlog {
namespace {

TEST(RegionalDateCheck, PassesOnlyADayFirstOrder) {
    EXPECT_TRUE(regionalDateCheckPasses(DateOrder::DayMonthYear));
    EXPECT_FALSE(regionalDateCheckPasses(DateOrder::MonthDayYear));
    EXPECT_FALSE(regionalDateCheckPasses(DateOrder::YearMonthDay));
}

TEST(RegionalDateCheck, ReadsTheOrderFromTheLocale) {
    const struct {
        const char* locale;
        DateOrder order;
    } cases[] = {{"C", DateOrder::MonthDayYear},
                 {"de_CH.UTF-8", DateOrder::DayMonthYear},
                 {"de_DE.UTF-8", DateOrder::DayMonthYear},
                 {"en_GB.UTF-8", DateOrder::DayMonthYear},
                 {"en_US.UTF-8", DateOrder::MonthDayYear}};
    for (const auto& c : cases) {
        ::setenv("LC_ALL", c.locale, 1);
        EXPECT_EQ(systemDateOrder(), c.order) << c.locale;
    }
    ::unsetenv("LC_ALL");
    std::setlocale(LC_TIME, "C");
}

TEST(DefaultPeriod, IsThePreviousMonth) {
    EXPECT_EQ(defaultPeriod({2005, 1, 15, 0, 0, 0}).month, 12);
    EXPECT_EQ(defaultPeriod({2005, 1, 15, 0, 0, 0}).year, 2004);
    EXPECT_EQ(defaultPeriod({2005, 3, 1, 0, 0, 0}).month, 2);
    EXPECT_EQ(defaultPeriod({2005, 3, 1, 0, 0, 0}).year, 2005);
}

}  // namespace
}  // namespace vqrlog
