// The regional date order from the locale, as Linux sets it: LC_ALL over LC_TIME over LANG.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "platform/regional_date.h"

namespace vqrlog::platform {
namespace {

TEST(SystemDateOrder, FollowsTheLocale) {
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

}  // namespace
}  // namespace vqrlog::platform
