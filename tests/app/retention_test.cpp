#include "app/retention.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace vqrlog {
namespace {

struct FirstKeptCase {
    const char* name;
    DateTime today;
    int monthsKept;
    int month;  // the first month kept
    int year;
};

class FirstMonthKept : public ::testing::TestWithParam<FirstKeptCase> {};

// A month goes once it has been over for KeepMonths whole months: March ends with its last
// day, and twelve months later, on 1 April of the next year, it goes.
TEST_P(FirstMonthKept, IsKeepMonthsBeforeTheRunningMonth) {
    const auto& c = GetParam();
    const CalendarMonth first = firstMonthKept(c.today, c.monthsKept);
    EXPECT_EQ(first.month, c.month);
    EXPECT_EQ(first.year, c.year);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstMonthKept,
    ::testing::Values(FirstKeptCase{"a_year_on_the_first", {2027, 4, 1, 0, 0, 0}, 12, 4, 2026},
                      FirstKeptCase{"a_year_on_the_last_day", {2027, 4, 30, 0, 0, 0}, 12, 4, 2026},
                      FirstKeptCase{"into_the_year_before", {2027, 1, 15, 0, 0, 0}, 1, 12, 2026},
                      FirstKeptCase{"december", {2027, 12, 1, 0, 0, 0}, 11, 1, 2027},
                      FirstKeptCase{"whole_years_back", {2027, 1, 1, 0, 0, 0}, 24, 1, 2025},
                      FirstKeptCase{"the_most", {2027, 3, 1, 0, 0, 0}, 1200, 3, 1927}),
    testing::CaseName());

}  // namespace
}  // namespace vqrlog
