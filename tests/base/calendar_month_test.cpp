/*
 * Checks how a month is made from two numbers, with the fault reported when one is wrong, and how
 * months are ordered, stepped back and written.
 */
#include "base/calendar_month.h"

#include <gtest/gtest.h>

#include <optional>

namespace vqrlog {
namespace {

TEST(CalendarMonth, ChecksMonthFirstThenYear) {
    struct Case {
        double month, year;
        std::optional<MonthFault> fault;
    };
    // The last year allowed is 2026, passed below, so 2027 is a fault of the year. {13, 1900} is
    // wrong in both and must report the month. The numbers are doubles so that fractions such as
    // 3.5 can be refused.
    const Case cases[] = {
        {3, 2004, std::nullopt},       {12, 2026, std::nullopt},
        {1, kFirstYear, std::nullopt}, {0, 2004, MonthFault::Month},
        {13, 2004, MonthFault::Month}, {3.5, 2004, MonthFault::Month},
        {13, 1900, MonthFault::Month}, {3, 1997, MonthFault::Year},
        {3, 2027, MonthFault::Year},   {3, 2004.5, MonthFault::Year},
    };
    for (const auto& c : cases) {
        const auto month = CalendarMonth::fromNumbers(c.month, c.year, 2026);
        if (!c.fault) {
            ASSERT_TRUE(month) << c.month << "/" << c.year;
            EXPECT_EQ(*month, (CalendarMonth{static_cast<int>(c.month), static_cast<int>(c.year)}));
        } else {
            ASSERT_FALSE(month) << c.month << "/" << c.year;
            EXPECT_EQ(month.error(), *c.fault) << c.month << "/" << c.year;
        }
    }
}

TEST(CalendarMonth, RunsAsTheCalendarAndIsNamedMonthFirst) {
    EXPECT_LT((CalendarMonth{12, 2003}), (CalendarMonth{1, 2004}));
    // Months compare as numbers; as text, "11" would come before "2".
    EXPECT_LT((CalendarMonth{2, 2004}), (CalendarMonth{11, 2004}));
    EXPECT_EQ((CalendarMonth{1, 2004}.previous()), (CalendarMonth{12, 2003}));
    EXPECT_EQ((CalendarMonth{3, 2004}.text()), "03/2004");
}

}  // namespace
}  // namespace vqrlog
