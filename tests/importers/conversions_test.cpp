/*
 * Checks the conversions that turn pieces of log text into values: the leading number of a text,
 * rounding to 16 or 32 bits, dates in a regional order, and the timestamp at the start of a line.
 * Numbers take two steps, first to a double that may become infinite, then to an integer that is
 * refused when it doesn't fit. That is why infinity appears as a result in the first table and as
 * input in the integer test.
 */
#include "importers/conversions.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "support/test_support.h"

namespace vqrlog {
namespace {

// The text is a plain pointer, so whatever it points to has to outlive the cases. String literals
// do, and so does k310Digits at namespace scope.
struct NumberCase {
    const char* name;
    const char* text;
    double expected;
};

class NumberPrefix : public ::testing::TestWithParam<NumberCase> {};

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// A 1 with 309 zeros is 1e309, past the largest double of about 1.8e308 without any exponent.
const std::string k310Digits = "1" + std::string(309, '0');

// EXPECT_DOUBLE_EQ allows a few units in the last place, as fractions like 1.2 have no exact
// binary form.
TEST_P(NumberPrefix, ReadsTheLongestLeadingNumber) {
    EXPECT_DOUBLE_EQ(numberPrefix(GetParam().text), GetParam().expected);
}

// Blanks, tabs and line ends are skipped even inside the number, so " 1 2\t3\n4 " is 1234. Reading
// stops at the first character that can't continue the number: "1.2.3" gives 1.2, and "12e" gives
// 12 since no digits follow the e. "&H1F" is 1 * 16 + 15 = 31 and "&o17" is 8 + 7 = 15. The range
// depends on mantissa and exponent together: 0.000000001e-320 is 1e-329, below the smallest double
// of about 4.9e-324, and so becomes 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberPrefix,
    ::testing::Values(NumberCase{"digits", "1234", 1234}, NumberCase{"empty", "", 0},
                      NumberCase{"dash", "-", 0}, NumberCase{"letters_behind", "1080x", 1080},
                      NumberCase{"blanks_inside", " 1 2\t3\n4 ", 1234},
                      NumberCase{"negative", "-42", -42}, NumberCase{"plus", "+7", 7},
                      NumberCase{"decimal_point", "2.5", 2.5},
                      NumberCase{"second_point_ends", "1.2.3", 1.2},
                      NumberCase{"comma_ends", "3,75", 3}, NumberCase{"exponent", "1e3", 1000},
                      NumberCase{"exponent_sign", "25E-1", 2.5},
                      NumberCase{"dangling_exponent", "12e", 12}, NumberCase{"hex", "&H1F", 31},
                      NumberCase{"octal", "&o17", 15}, NumberCase{"no_number", "abc", 0},
                      NumberCase{"point_only", ".", 0}, NumberCase{"leading_point", ".5", 0.5},
                      // Beyond a double's range: too large is infinite, too small 0.
                      NumberCase{"exponent_beyond_range", "1e400", kInfinity},
                      NumberCase{"exponent_just_beyond_range", "1e309", kInfinity},
                      NumberCase{"negative_beyond_range", "-1e400", -kInfinity},
                      NumberCase{"digits_beyond_range", k310Digits.c_str(), kInfinity},
                      NumberCase{"fraction_beyond_range", "0.001e99999999999999999999", kInfinity},
                      NumberCase{"exponent_below_range", "1e-400", 0},
                      NumberCase{"digits_below_range", "0.000000001e-320", 0},
                      NumberCase{"large_mantissa_small_exponent", "12345e-400", 0}),
    testing::CaseName());

// A half goes to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. The range is checked after
// rounding: 2147483647.5 lies between an odd and an even number and goes up, out of range.
TEST(IntegerConversion, RoundsHalvesToEvenAndRefusesWhatDoesNotFit) {
    EXPECT_EQ(toInt32(2.5), 2);
    EXPECT_EQ(toInt32(3.5), 4);
    EXPECT_EQ(toInt32(-2.5), -2);
    EXPECT_EQ(toInt32(2.6), 3);
    EXPECT_EQ(toInt32(2147483647.0), 2147483647);
    // Written as a subtraction because 2147483648 alone doesn't fit into a 32-bit int.
    EXPECT_EQ(toInt32(-2147483648.0), -2147483647 - 1);
    EXPECT_EQ(toInt32(2147483647.5), std::nullopt);  // rounds to 2^31
    EXPECT_EQ(toInt32(1e300), std::nullopt);
    EXPECT_EQ(toInt32(kInfinity), std::nullopt);
    EXPECT_EQ(toInt32(-kInfinity), std::nullopt);
    EXPECT_EQ(toInt16(kInfinity), std::nullopt);
    EXPECT_EQ(toInt16(32767), 32767);
    EXPECT_EQ(toInt16(-32768), -32768);
    EXPECT_EQ(toInt16(32768), std::nullopt);
    EXPECT_EQ(toInt16(70000), std::nullopt);
    EXPECT_EQ(toInt16(1080.5), 1080);
}

// An empty expected value means that the text must be refused.
struct DateCase {
    const char* name;
    const char* text;
    DateOrder order;
    std::optional<DateTime> expected;
};

class DateConversion : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateConversion, ReadsTheRegionalOrderAndRefusesImpossibleDates) {
    EXPECT_EQ(convertDate(GetParam().text, GetParam().order), GetParam().expected);
}

constexpr auto DMY = DateOrder::DayMonthYear;
constexpr auto MDY = DateOrder::MonthDayYear;
constexpr auto YMD = DateOrder::YearMonthDay;

// Two-digit years turn at 30: 29 is 2029 and 30 is 1930. A missing time means midnight, and
// missing seconds are 0. The order is binding: "23.12.72" read month first has month 23 and is
// refused, not tried again day first. Outer blanks are dropped, but exactly one blank may stand
// between date and time.
INSTANTIATE_TEST_SUITE_P(
    Cases, DateConversion,
    ::testing::Values(
        DateCase{"slashes_with_time", "28/03/1998 14:02:25", DMY, DateTime{1998, 3, 28, 14, 2, 25}},
        DateCase{"dots", "23.12.1972", DMY, DateTime{1972, 12, 23, 0, 0, 0}},
        DateCase{"two_digit_year_72", "23.12.72", DMY, DateTime{1972, 12, 23, 0, 0, 0}},
        DateCase{"two_digit_year_29", "01.01.29", DMY, DateTime{2029, 1, 1, 0, 0, 0}},
        DateCase{"two_digit_year_30", "01.01.30", DMY, DateTime{1930, 1, 1, 0, 0, 0}},
        DateCase{"one_digit_parts", "1.3.1998", DMY, DateTime{1998, 3, 1, 0, 0, 0}},
        DateCase{"outer_blanks", "  01.03.1998 00:00:01 ", DMY, DateTime{1998, 3, 1, 0, 0, 1}},
        DateCase{"time_without_seconds", "01.03.1998 7:05", DMY, DateTime{1998, 3, 1, 7, 5, 0}},
        DateCase{"month_first", "12/23/1972", MDY, DateTime{1972, 12, 23, 0, 0, 0}},
        DateCase{"year_first", "1972.12.23 23:59:59", YMD, DateTime{1972, 12, 23, 23, 59, 59}},
        DateCase{"leap_day", "29.02.2004", DMY, DateTime{2004, 2, 29, 0, 0, 0}},
        DateCase{"no_leap_day", "29.02.2003", DMY, std::nullopt},
        DateCase{"31_february", "31.02.1998", DMY, std::nullopt},
        DateCase{"month_13", "01.13.1998", DMY, std::nullopt},
        DateCase{"day_first_text_month_first_order", "23.12.72", MDY, std::nullopt},
        DateCase{"hour_24", "01.03.1998 24:00:00", DMY, std::nullopt},
        DateCase{"minute_60", "01.03.1998 10:60:00", DMY, std::nullopt},
        DateCase{"three_digit_year", "01.03.998", DMY, std::nullopt},
        DateCase{"dashes", "01-03-1998", DMY, std::nullopt},
        DateCase{"two_blanks_before_time", "01.03.1998  10:00:00", DMY, std::nullopt},
        DateCase{"trailing_text", "01.03.1998 10:00:00x", DMY, std::nullopt},
        DateCase{"empty", "", DMY, std::nullopt}),
    testing::CaseName());

TEST(LeadingTimestamp, TakesTheLast19CharactersOfTheFirstTwoTokens) {
    auto stamp = splitLeadingTimestamp("28.03.1998 14:02:25 host 1080 user");
    // ASSERT, not EXPECT, because the next lines dereference the result.
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->text, "28.03.1998 14:02:25");
    EXPECT_EQ(stamp->rest, "host 1080 user");

    // 11 + 1 + 8 characters: the first character of the line is dropped.
    stamp = splitLeadingTimestamp("x28.03.1998 14:02:25 rest");
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->text, "28.03.1998 14:02:25");

    // Only 8 + 1 + 7 = 16 characters, fewer than 19, so the text is taken whole.
    stamp = splitLeadingTimestamp("1.3.1998 4:02:25 rest");
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->text, "1.3.1998 4:02:25");

    // The blank behind the time is enough; the rest may be empty.
    stamp = splitLeadingTimestamp("28.03.1998 14:02:25 ");
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->rest, "");

    // Without a blank behind the second token there is no timestamp, even if the text is a
    // complete one.
    EXPECT_FALSE(splitLeadingTimestamp("28.03.1998 14:02:25"));
    EXPECT_FALSE(splitLeadingTimestamp("nonsense"));
}

}  // namespace
}  // namespace vqrlog
