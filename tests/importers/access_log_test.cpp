/*
 * Checks how one access log line becomes a row or a reason for refusal. A table of lines goes
 * through parseAccessLine, and describe flattens each result into one text that is compared with
 * the expected one. The table sets apart three outcomes: a full row, a row kept although its month
 * could not be read, and a line refused with a German reason. A separate test calls the date
 * conversion directly.
 */
#include "importers/access_log.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace vqrlog {
namespace {

constexpr auto DMY = DateOrder::DayMonthYear;

// Holds the line as std::string, since some cases are put together from pieces at run time, such
// as a 300-character URL.
struct AccessCase {
    const char* name;
    std::string line;
    // host|user|datetime|url|request|protocol|status|size|cached|unknownMonth, or the reason
    std::string expected;
};

// Joins the ten fields with "|" so that a single comparison covers them all and a failure shows
// the whole row. A refused line yields just its reason, which has no "|" and so can't be mistaken
// for a row. The text ends in "?" for an unknown month and in a bare "|" otherwise.
std::string describe(const Parsed<AccessRow>& parsed) {
    if (!parsed) return std::string(parsed.error());
    const auto& r = *parsed;
    return std::string(r.host) + "|" + std::string(r.user) + "|" + toStoredText(r.datetime) + "|" +
           std::string(r.url) + "|" + std::string(r.request) + "|" + std::string(r.protocol) + "|" +
           std::to_string(r.status) + "|" + std::to_string(r.size) + "|" + (r.cached ? "1" : "0") +
           "|" + (r.unknownMonth ? "?" : "");
}

class AccessLine : public ::testing::TestWithParam<AccessCase> {};

TEST_P(AccessLine, SplitsIntoFields) {
    EXPECT_EQ(describe(parseAccessLine(GetParam().line, DMY)), GetParam().expected);
}

// 45 characters more than the 255 that are kept of a URL.
const std::string kLong300(300, 'u');

// The cache flag is case-sensitive: "Cached" and "Cache" give 1, while "cached", "Direct" and "-"
// give 0. A date of the wrong shape, such as "mar" or a one-digit day, keeps the row with
// 1899-12-30 and the mark; 31/Feb has the right shape but no such day, so the line is refused. A
// dash as status or size reads as 0. 3000000000 is above the 32-bit limit of 2147483647, and 1e309
// is above the largest double, about 1.8e308; both are refused with the same reason, whereas
// 1e-400 shrinks to 0 and is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccessLine,
    ::testing::Values(
        AccessCase{
            "typical",
            R"(10.1.2.3 - meier [28/Mar/1998:14:02:25 +0100] "GET http://www.example.ch/a.html HTTP/1.0" 200 5120 Cached)",
            "10.1.2.3|meier|1998-03-28 "
            "14:02:25|http://www.example.ch/a.html|GET|HTTP/1.0|200|5120|1|"},
        AccessCase{"no_user", R"(pc1 -  -  [01/Jan/2000:00:00:00 +0100] "GET / HTTP/1.1" 304 0 -)",
                   "pc1||2000-01-01 00:00:00|/|GET|HTTP/1.1|304|0|0|"},
        AccessCase{"user_kept_with_blanks",
                   R"(pc1 -  bob  [01/Jan/2000:00:00:00 +0100] "GET / HTTP/1.1" 200 1 -)",
                   "pc1| bob |2000-01-01 00:00:00|/|GET|HTTP/1.1|200|1|0|"},
        AccessCase{"two_word_request",
                   R"(pc1 - - [01/Jan/2000:00:00:00 +0100] "CONNECT host:443" 200 1 Direct)",
                   "pc1||2000-01-01 00:00:00|host:443|CONNECT||200|1|0|"},
        AccessCase{
            "url_cut_to_255",
            "pc1 - - [01/Jan/2000:00:00:00 +0100] \"GET " + kLong300 + " HTTP/1.0\" 200 1 -",
            "pc1||2000-01-01 00:00:00|" + kLong300.substr(0, 255) + "|GET|HTTP/1.0|200|1|0|"},
        AccessCase{"lower_case_cache_flag",
                   R"(pc1 - - [01/Jan/2000:00:00:00 +0100] "GET / HTTP/1.0" 200 1 cached)",
                   "pc1||2000-01-01 00:00:00|/|GET|HTTP/1.0|200|1|0|"},
        AccessCase{"dash_status_and_size",
                   R"(pc1 - - [01/Jan/2000:00:00:00 +0100] "GET / HTTP/1.0" - - Cache)",
                   "pc1||2000-01-01 00:00:00|/|GET|HTTP/1.0|0|0|1|"},
        AccessCase{"lower_case_month",
                   R"(pc1 - - [01/mar/2000:00:00:00 +0100] "GET / HTTP/1.0" 200 1 -)",
                   "pc1||1899-12-30 00:00:00|/|GET|HTTP/1.0|200|1|0|?"},
        AccessCase{"one_digit_day",
                   R"(pc1 - - [1/Mar/2000:00:00:00 +0100] "GET / HTTP/1.0" 200 1 -)",
                   "pc1||1899-12-30 00:00:00|/|GET|HTTP/1.0|200|1|0|?"},
        AccessCase{"impossible_date",
                   R"(pc1 - - [31/Feb/2000:00:00:00 +0100] "GET / HTTP/1.0" 200 1 -)",
                   "Datum unlesbar"},
        AccessCase{"no_host_separator", "garbage line without separators", "Trennzeichen fehlt"},
        AccessCase{"no_closing_quote", R"(pc1 - - [01/Jan/2000:00:00:00 +0100] "GET / HTTP/1.0)",
                   "Trennzeichen fehlt"},
        AccessCase{"no_cache_field",
                   R"(pc1 - - [01/Jan/2000:00:00:00 +0100] "GET / HTTP/1.0" 200 1)",
                   "Trennzeichen fehlt"},
        // The character skipped behind "] " is a whole character even when it takes more
        // than one byte; the method then keeps the quote.
        AccessCase{
            "two_byte_character_before_request",
            R"(10.0.0.1 - u [01/Jul/2004:10:00:00 +0100] «"GET http://x/ HTTP/1.0" 200 12 -)",
            R"(10.0.0.1|u|2004-07-01 10:00:00|http://x/|"GET|HTTP/1.0|200|12|0|)"},
        AccessCase{"four_byte_character_before_request",
                   R"(pc1 - - [01/Jan/2000:00:00:00 +0100] 😀GET / HTTP/1.0" 200 1 -)",
                   "pc1||2000-01-01 00:00:00|/|GET|HTTP/1.0|200|1|0|"},
        AccessCase{"size_beyond_32_bits",
                   R"(pc1 - - [01/Jan/2000:00:00:00 +0100] "GET / HTTP/1.0" 200 3000000000 -)",
                   "Zahl ausserhalb des Bereichs"},
        AccessCase{"size_beyond_any_range",
                   R"(pc1 - - [01/Jan/2000:00:00:00 +0100] "GET / HTTP/1.0" 200 1e400 -)",
                   "Zahl ausserhalb des Bereichs"},
        AccessCase{"size_just_beyond_any_range",
                   R"(pc1 - - [01/Jan/2000:00:00:00 +0100] "GET / HTTP/1.0" 200 1e309 -)",
                   "Zahl ausserhalb des Bereichs"},
        AccessCase{"size_of_310_digits",
                   R"(pc1 - - [01/Jan/2000:00:00:00 +0100] "GET / HTTP/1.0" 200 1)" +
                       std::string(309, '0') + " -",
                   "Zahl ausserhalb des Bereichs"},
        AccessCase{"status_beyond_any_range",
                   R"(pc1 - - [01/Jan/2000:00:00:00 +0100] "GET / HTTP/1.0" 1e400 1 -)",
                   "Zahl ausserhalb des Bereichs"},
        AccessCase{"size_below_any_range",
                   R"(pc1 - - [01/Jan/2000:00:00:00 +0100] "GET / HTTP/1.0" 200 1e-400 -)",
                   "pc1||2000-01-01 00:00:00|/|GET|HTTP/1.0|200|0|0|"}),
    testing::CaseName());

TEST(ConvertPAdate, BuildsADayFirstDateFromTheMonthName) {
    // The offset "+0100" is not applied: 14:02:25 stays 14:02:25.
    const auto date = convertPAdate("28/Mar/1998:14:02:25 +0100", DMY);
    EXPECT_EQ(date.status, AccessDate::Status::Ok);
    EXPECT_EQ(date.value, (DateTime{1998, 3, 28, 14, 2, 25}));
    // Month names match only in the exact English spelling "Mar", so upper case and the German
    // "Mrz" both fail. An empty text gets the same status, not one of its own.
    for (const char* text : {"28/MAR/1998:14:02:25", "28/Mrz/1998:14:02:25", ""})
        EXPECT_EQ(convertPAdate(text, DMY).status, AccessDate::Status::UnknownMonth) << text;
}

}  // namespace
}  // namespace vqrlog
