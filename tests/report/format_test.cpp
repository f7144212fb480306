// The report's text rules: Swiss numbers, bytes, shares and their changes, escaping, cutting,
// sites, and which user-log flags count for what.

#include "report/format.h"

#include <gtest/gtest.h>

#include "report/month_report.h"
#include "support/test_support.h"

namespace vqrlog::report {
namespace {

using testing::CaseName;

// Shared by the number suite and the byte suite, which both take a signed 64-bit value. The names
// become part of the test names, so each must be unique within its suite.
struct TextCase {
    std::string name;
    std::int64_t value;
    std::string expected;
};

class SwissNumber : public ::testing::TestWithParam<TextCase> {};
TEST_P(SwissNumber, GroupsThousandsWithApostrophes) {
    EXPECT_EQ(swissNumber(GetParam().value), GetParam().expected);
}
// Groups are counted from the right, so 1234567 splits into 1, 234 and 567, and 999 is still too
// short for a separator. The sign here is an ASCII hyphen, unlike the minus sign changeText
// writes.
INSTANTIATE_TEST_SUITE_P(Numbers, SwissNumber,
                         ::testing::Values(TextCase{"zero", 0, "0"},
                                           TextCase{"three_digits", 999, "999"},
                                           TextCase{"four_digits", 1000, "1'000"},
                                           TextCase{"seven_digits", 1234567, "1'234'567"},
                                           TextCase{"negative", -1234567, "-1'234'567"}),
                         CaseName{});

class BytesText : public ::testing::TestWithParam<TextCase> {};
TEST_P(BytesText, LargestUnitToOneDecimal) {
    EXPECT_EQ(bytesText(GetParam().value), GetParam().expected);
}
// Units step by 1024, but a figure moves up as soon as it would show as 1000: 1000 B is 0.98 KB
// and shows as 1.0 KB, and 1019.9 MB is 0.996 GB and shows as 1.0 GB. 1076 / 1024 is 1.051, hence
// 1.1 KB. TB is the last unit, so only there does a figure need grouping. The LL suffix keeps the
// shifts in 64 bits; 5 << 30 would overflow a 32-bit int.
INSTANTIATE_TEST_SUITE_P(
    Bytes, BytesText,
    ::testing::Values(TextCase{"bytes", 999, "999 B"},
                      // four digits of a unit move up, as every larger figure does
                      TextCase{"thousand_bytes", 1000, "1.0 KB"},
                      TextCase{"one_kb", 1024, "1.0 KB"}, TextCase{"half_kb_up", 1536, "1.5 KB"},
                      TextCase{"rounds_half_up", 1076, "1.1 KB"},
                      TextCase{"below_a_thousand_kb", 1023948, "999.9 KB"},
                      // 999.96 KB rounds to 1'000.0 KB, so it shows as a MB
                      TextCase{"rounds_into_next_unit", 1023959, "1.0 MB"},
                      TextCase{"thousand_mb", 1000LL << 20, "1.0 GB"},
                      TextCase{"mb_beside_a_gb", (10199LL << 20) / 10, "1.0 GB"},
                      TextCase{"gigabytes", 5LL << 30, "5.0 GB"},
                      TextCase{"thousands_of_gb", 1500LL << 30, "1.5 TB"},
                      TextCase{"terabytes_grouped", 2000LL << 40, "2'000.0 TB"}),
    CaseName{});

TEST(PercentText, OneDecimalRoundedAndDashForNothing) {
    EXPECT_EQ(percentText(1, 8), "12.5 %");
    EXPECT_EQ(percentText(2, 3), "66.7 %");
    EXPECT_EQ(percentText(5, 5), "100.0 %");
    // With a whole of zero there is no share to compute, so a dash stands in for the figure
    // instead of a division by zero.
    EXPECT_EQ(percentText(0, 0), "–");
}

struct ChangeCase {
    std::string name;
    std::int64_t now;
    std::int64_t before;
    // Empty means there is no change to show; the month page then leaves out the change under that
    // key figure.
    std::string expected;
};

class ChangeText : public ::testing::TestWithParam<ChangeCase> {};
TEST_P(ChangeText, InPercentOfTheFigureBefore) {
    EXPECT_EQ(changeText(GetParam().now, GetParam().before), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(
    Changes, ChangeText,
    ::testing::Values(ChangeCase{"rise", 1123, 1000, "+12.3 %"},
                      ChangeCase{"fall_with_a_minus_sign", 960, 1000, "−4.0 %"},
                      ChangeCase{"same", 7, 7, "±0.0 %"},
                      // half a tenth rounds away from zero, either way
                      ChangeCase{"half_up", 2001, 2000, "+0.1 %"},
                      ChangeCase{"half_down", 1999, 2000, "−0.1 %"},
                      ChangeCase{"too_small_to_show", 100001, 100000, "±0.0 %"},
                      ChangeCase{"to_nothing", 0, 7, "−100.0 %"},
                      ChangeCase{"grouped", 301, 1, "+30'000.0 %"},
                      ChangeCase{"bytes_of_terabytes", 3LL << 40, 2LL << 40, "+50.0 %"},
                      // a percentage of nothing says nothing
                      ChangeCase{"new", 5, 0, "neu"}, ChangeCase{"nothing_either_time", 0, 0, ""}),
    CaseName{});

TEST(ShareChangeText, PercentagePointsBetweenTheSharesAsShown) {
    // 2/3 shows as 66.7 %, 1/2 as 50.0 %: the change is their difference.
    EXPECT_EQ(shareChangeText(2, 3, 1, 2), "+16.7 %-Punkte");
    // 12.5 % now against 25.0 % before: the result is in points, not the -50 % by which the share
    // itself shrank.
    EXPECT_EQ(shareChangeText(1, 8, 1, 4), "−12.5 %-Punkte");
    // Different counts with equal shares, both 25.0 %, are no change.
    EXPECT_EQ(shareChangeText(1, 4, 2, 8), "±0.0 %-Punkte");
    // A share of nothing is "–", and nothing changes from or to it.
    EXPECT_EQ(shareChangeText(1, 4, 0, 0), "");
    // The empty side is now the present one; either side without a whole is enough to leave the
    // change out.
    EXPECT_EQ(shareChangeText(0, 0, 1, 4), "");
}

TEST(HtmlEscaped, EveryCharacterThatCouldOpenMarkupOrLeaveAnAttribute) {
    // The ampersand from the input becomes &amp;amp; once, while those of the entities written for
    // the other characters are not escaped again.
    EXPECT_EQ(htmlEscaped("\"><img src=x onerror='a&b'>"),
              "&quot;&gt;&lt;img src=x onerror=&#39;a&amp;b&#39;&gt;");
    // The length is given because a view made from the bare literal would end at the NUL. The
    // expected text is split in two because a hex escape takes in every hex digit after it, and
    // the b would be read as part of \xBD.
    EXPECT_EQ(htmlEscaped(std::string_view("a\0b", 3)),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(htmlEscaped("Zürich ok"), "Zürich ok");
}

struct ControlCase {
    const char* name;
    std::string text;
    std::string escaped;
};

class HtmlEscapedControls : public ::testing::TestWithParam<ControlCase> {};

// HTML reads a control character in the page as a parse error: none reaches it raw.
TEST_P(HtmlEscapedControls, BecomeTheReplacementCharacter) {
    EXPECT_EQ(htmlEscaped(GetParam().text), GetParam().escaped);
}

// In UTF-8 the C1 controls U+0080 to U+009F are the byte C2 followed by 80 to 9F, so neither byte
// decides alone. U+00A0 and U+00BF also start with C2 but lie above the range, and U+00C2 is C3
// 82, whose second byte only looks like a C1 control. Of a terminal sequence just the escape
// character is replaced; its "[31m" stays as plain text.
INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlEscapedControls,
    ::testing::Values(ControlCase{"escape", "a\x1B[31mb", "a\uFFFD[31mb"},
                      ControlCase{"delete", "a\x7F", "a\uFFFD"},
                      ControlCase{"vertical_tab", "\v", "\uFFFD"},
                      ControlCase{"c1_0081", "Ger\u0081t", "Ger\uFFFDt"},
                      ControlCase{"c1_008d_008f", "\u008D\u008F", "\uFFFD\uFFFD"},
                      ControlCase{"c1_0090_009d", "x\u0090\u009Dy", "x\uFFFD\uFFFDy"},
                      ControlCase{"c1_first_and_last", "\u0080\u009F", "\uFFFD\uFFFD"},
                      // HTML's white space and the characters next to C1 stay as they are.
                      ControlCase{"white_space_kept", "a\tb\nc\fd\re", "a\tb\nc\fd\re"},
                      ControlCase{"no_break_space_kept", "1\u00A0kB", "1\u00A0kB"},
                      ControlCase{"c2_lead_byte_kept", "\u00C2\u00BF~", "\u00C2\u00BF~"}),
    testing::CaseName());

TEST(CutText, CountsCharactersNotBytes) {
    // Five characters in ten bytes: a limit counted in bytes would cut the second letter in half.
    // The ellipsis comes on top of the three characters kept.
    EXPECT_EQ(cutText("äöüäö", 3), "äöü…");
    // A text exactly as long as the limit is whole and gets no ellipsis.
    EXPECT_EQ(cutText("abc", 3), "abc");
    EXPECT_EQ(cutText("", 0), "");
}

struct SiteCase {
    std::string name;
    std::string url;
    std::string site;
};
class SiteOf : public ::testing::TestWithParam<SiteCase> {};
TEST_P(SiteOf, ServerNameInLowerCase) {
    std::string buffer;
    // The buffer and the URL both outlive the comparison, so the result may lie in either.
    EXPECT_EQ(siteOf(GetParam().url, buffer), GetParam().site);
}
INSTANTIATE_TEST_SUITE_P(
    Urls, SiteOf,
    ::testing::Values(SiteCase{"http", "http://www.example.ch/a/b?c", "www.example.ch"},
                      SiteCase{"port_and_case", "HTTP://Www.Example.CH:8080/", "www.example.ch"},
                      SiteCase{"login_part", "ftp://anon:pw@ftp.example.org/pub",
                               "ftp.example.org"},
                      SiteCase{"connect_target", "secure.example.com:443", "secure.example.com"},
                      SiteCase{"path_only", "/index.html", ""},
                      SiteCase{"query_right_after_host", "http://x.example?q=1", "x.example"}),
    CaseName{});

TEST(UserFlags, LoginsAndFailedLogins) {
    EXPECT_TRUE(isLogin("login"));
    // Case and surrounding blanks do not matter.
    EXPECT_TRUE(isLogin(" LOGIN "));
    EXPECT_FALSE(isLogin("logout"));
    EXPECT_TRUE(isFailedLogin("auth failed"));
    EXPECT_TRUE(isFailedLogin("Anmeldung fehlgeschlagen"));
    EXPECT_FALSE(isFailedLogin("login"));
    // An expired password is a problem with the account but does not count as a failed login.
    EXPECT_FALSE(isFailedLogin("password expired"));
}

TEST(HoldsDirectionControl, EachControlThatTurnsTheTextAfterIt) {
    // These are the embeddings and overrides U+202A to U+202E, the isolates U+2066 to U+2069, and
    // three single marks. U+061C is the odd one out: two bytes in UTF-8, where the others take
    // three and start with E2.
    for (const char* control : {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\u2066",
                                "\u2067", "\u2068", "\u2069", "\u200E", "\u200F", "\u061C"})
        EXPECT_TRUE(holdsDirectionControl(std::string("user ") + control + "x")) << control;
    // U+2029 and U+202F border the first range, U+2065 and U+200D lie just below the others.
    // Hebrew letters run right to left by themselves but hold no control. The lone E2 is a
    // sequence cut off after its first byte, which must neither match nor lead to a read past the
    // end.
    for (const char* text : {"", "Zürich", "שלום", "\u2029", "\u2065", "\u202F", "\u200D", "\xE2"})
        EXPECT_FALSE(holdsDirectionControl(text)) << text;
}

}  // namespace
}  // namespace vqrlog::report
