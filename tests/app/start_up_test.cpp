/*
 * Checks two decisions made at start-up: which date orders of the system are accepted, and which
 * month is proposed for a given day.
 */
#include "app/start_up.h"

#include <gtest/gtest.h>

namespace vqrlog {
namespace {

TEST(RegionalDateCheck, PassesOnlyADayFirstOrder) {
    EXPECT_TRUE(regionalDateCheckPasses(DateOrder::DayMonthYear));
    EXPECT_FALSE(regionalDateCheckPasses(DateOrder::MonthDayYear));
    EXPECT_FALSE(regionalDateCheckPasses(DateOrder::YearMonthDay));
}

TEST(DefaultPeriod, IsThePreviousMonth) {
    // From January the step goes into the year before: 15.1.2005 gives 12/2004.
    EXPECT_EQ(defaultPeriod({2005, 1, 15, 0, 0, 0}).month, 12);
    EXPECT_EQ(defaultPeriod({2005, 1, 15, 0, 0, 0}).year, 2004);
    EXPECT_EQ(defaultPeriod({2005, 3, 1, 0, 0, 0}).month, 2);
    EXPECT_EQ(defaultPeriod({2005, 3, 1, 0, 0, 0}).year, 2005);
}

}  // namespace
}  // namespace vqrlog
