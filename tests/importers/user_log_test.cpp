/*
 * Checks how one user log line splits into its fields or is rejected. Each case's line goes
 * through parseUserLine, and describe turns row or reason into one text, so a single comparison
 * serves both outcomes.
 */
#include "importers/user_log.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace vqrlog {
namespace {

struct UserCase {
    const char* name;
    const char* line;
    const char* expected;  // datetime|host|port|user|flag, or the reason
};

// The error is returned before the row is touched, since a rejected line has none to read.
std::string describe(const Parsed<UserRow>& parsed) {
    if (!parsed) return std::string(parsed.error());
    const auto& r = *parsed;
    return toStoredText(r.datetime) + "|" + std::string(r.host) + "|" + std::to_string(r.port) +
           "|" + std::string(r.user) + "|" + std::string(r.flag);
}

class UserLine : public ::testing::TestWithParam<UserCase> {};

TEST_P(UserLine, SplitsIntoFields) {
    EXPECT_EQ(describe(parseUserLine(GetParam().line, DateOrder::DayMonthYear)),
              GetParam().expected);
}

// The flag takes the rest of the line, so "auth failed" keeps its inner blank and loses the outer
// ones. A port is read from its leading number: 1080x gives 1080, an empty one 0. One out of range
// rejects the whole line: 99999999999 exceeds 32 bits, and 1e309 even a double, which ends near
// 1.8e308.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserLine,
    ::testing::Values(
        UserCase{"typical", "28.03.1998 14:02:25 pc-07 1080 meier login",
                 "1998-03-28 14:02:25|pc-07|1080|meier|login"},
        UserCase{"flag_of_words_trimmed", "28.03.1998 14:02:25 pc-07 1080 meier  auth failed  ",
                 "1998-03-28 14:02:25|pc-07|1080|meier|auth failed"},
        UserCase{"port_with_letters", "28.03.1998 14:02:25 pc-07 1080x meier login",
                 "1998-03-28 14:02:25|pc-07|1080|meier|login"},
        // Two blanks behind the host shift the fields: the port number becomes the user.
        UserCase{"two_blanks_after_host", "28.03.1998 14:02:25 pc-07  1080 meier login",
                 "1998-03-28 14:02:25|pc-07|0|1080|meier login"},
        UserCase{"impossible_date", "31.02.1998 10:00:00 pc-07 1080 meier login", "Datum unlesbar"},
        UserCase{"missing_user_separator", "28.03.1998 14:02:25 pc-07 1080", "Trennzeichen fehlt"},
        UserCase{"port_beyond_32_bits", "28.03.1998 14:02:25 pc-07 99999999999 meier login",
                 "Zahl ausserhalb des Bereichs"},
        UserCase{"port_beyond_any_range", "28.03.1998 14:02:25 pc-07 1e400 meier login",
                 "Zahl ausserhalb des Bereichs"},
        UserCase{"port_just_beyond_any_range", "28.03.1998 14:02:25 pc-07 1e309 meier login",
                 "Zahl ausserhalb des Bereichs"}),
    testing::CaseName());

}  // namespace
}  // namespace vqrlog
