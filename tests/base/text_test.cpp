#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace vqrlog {
namespace {

TEST(Text, TrimsBlanksOnly) {
    EXPECT_EQ(trimBlanks("  a b  "), "a b");
    EXPECT_EQ(trimBlanks("\ta\t"), "\ta\t");
    EXPECT_EQ(trimBlanks("   "), "");
}

TEST(Text, CountsCharactersNotBytes) {
    const std::string_view umlauts = "äöü-xyz";  // three two-byte characters first
    EXPECT_EQ(firstChars(umlauts, 2), "äö");
    EXPECT_EQ(firstChars(umlauts, 0), "");
    EXPECT_EQ(firstChars(umlauts, 99), umlauts);
    EXPECT_EQ(lastChars(umlauts, 5), "ü-xyz");
    EXPECT_EQ(lastChars(umlauts, 99), umlauts);
    EXPECT_EQ(midChars(umlauts, 2, 3), "öü-");
    EXPECT_EQ(midChars(umlauts, 9, 3), "");
    EXPECT_EQ(firstChars("€uro", 1), "€");
}

TEST(Text, TellsUtf8FromWindows1252) {
    EXPECT_TRUE(isValidUtf8("plain"));
    EXPECT_TRUE(isValidUtf8("Gerät €"));
    EXPECT_FALSE(isValidUtf8("Ger\xE4t"));
    EXPECT_FALSE(isValidUtf8("\xC0\xAF"));      // overlong
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));  // surrogate
    EXPECT_FALSE(isValidUtf8("\xE2\x82"));      // cut short

    std::string out;
    appendWindows1252AsUtf8("Ger\xE4t \x80 \x93x\x94", out);
    EXPECT_EQ(out, "Gerät € “x”");
}

struct StoredCase {
    const char* name;
    std::string text;
    std::string stored;
};

class StoredText : public ::testing::TestWithParam<StoredCase> {};

// Every backend stores this form, so both hold the same text for the same bytes.
TEST_P(StoredText, IsUtf8WithoutNul) {
    std::string scratch;
    const auto stored = storedText(GetParam().text, scratch);
    EXPECT_EQ(stored, GetParam().stored);
    EXPECT_TRUE(isStoredText(stored));
    EXPECT_EQ(isStoredText(GetParam().text), GetParam().text == GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredText,
    ::testing::Values(StoredCase{"ascii", "plain text of more than eight bytes",
                                 "plain text of more than eight bytes"},
                      StoredCase{"utf8", "Zürich – 東京 😀", "Zürich – 東京 😀"},
                      StoredCase{"nul", std::string("http://n\0ul/", 12), "http://n\uFFFDul/"},
                      StoredCase{"nul_after_eight_bytes", std::string("0123456789\0", 11),
                                 "0123456789\uFFFD"},
                      StoredCase{"nul_in_utf8", std::string("ä\0", 3), "ä\uFFFD"},
                      StoredCase{"windows_1252", "Ger\xE4t \x80", "Gerät €"},
                      StoredCase{"windows_1252_with_nul", std::string("\xAB\0", 2), "«\uFFFD"},
                      StoredCase{"utf8_cut_short", "abc\xE2\x82", "abcâ‚"}),
    testing::CaseName());

TEST(StoredText, KeepsAStoredTextWhereItIs) {
    std::string scratch;
    const std::string_view text = "schon gespeichert: äöü";
    EXPECT_EQ(storedText(text, scratch).data(), text.data());
}

struct PathCase {
    const char* name;
    std::string bytes;
    std::string text;
};

class PathAsText : public ::testing::TestWithParam<PathCase> {};

// A path's valid UTF-8 stays, each other byte is read alone: a folder named on an older system
// beside one named in UTF-8 keeps both readable.
TEST_P(PathAsText, KeepsUtf8AndReadsEachOtherByteAsWindows1252) {
    const auto text = pathAsText(GetParam().bytes);
    EXPECT_EQ(text, GetParam().text);
    EXPECT_TRUE(isStoredText(text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathAsText,
    ::testing::Values(PathCase{"ascii", "/srv/logs/PA_M_03.LOG", "/srv/logs/PA_M_03.LOG"},
                      PathCase{"utf8", "/srv/Zürich/東京/", "/srv/Zürich/東京/"},
                      PathCase{"latin1", "/srv/\xE4\xF6\xFC/", "/srv/äöü/"},
                      PathCase{"latin1_inside_utf8", "/Zürich/\xE4/März", "/Zürich/ä/März"},
                      PathCase{"windows_1252_only", "/\x80\x93x\x94", "/€“x”"},
                      PathCase{"utf8_cut_short", "/a\xE2\x82/", "/aâ‚/"},
                      PathCase{"overlong", "/\xC0\xAF", "/À¯"}),
    testing::CaseName());

TEST(Text, CutsBytesOnlyBetweenCharacters) {
    const std::string_view euros = "€€€";  // three bytes each
    EXPECT_EQ(firstBytes(euros, 9), euros);
    EXPECT_EQ(firstBytes(euros, 8), "€€");
    EXPECT_EQ(firstBytes(euros, 6), "€€");
    EXPECT_EQ(firstBytes(euros, 2), "");
    EXPECT_EQ(firstBytes("a😀", 4), "a");
}

struct TerminalCase {
    const char* name;
    std::string text;
    std::string shown;
};

class TerminalText : public ::testing::TestWithParam<TerminalCase> {};

// Text from outside reaches a terminal as text: nothing in it moves the cursor, clears the
// screen or sets the window's title.
TEST_P(TerminalText, ShowsControlsAsEscapes) {
    EXPECT_EQ(terminalText(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalText,
    ::testing::Values(TerminalCase{"plain", "Zürich – 東京\tok\n", "Zürich – 東京\tok\n"},
                      TerminalCase{"colour", "/logs/\x1B[31mrot", "/logs/\\x1B[31mrot"},
                      TerminalCase{"window_title", "\x1B]0;pwned\x07", "\\x1B]0;pwned\\x07"},
                      TerminalCase{"c1_command", "a\u009B2Jb", "a\\u009B2Jb"},
                      TerminalCase{"delete_and_backspace", "x\x7F\x08", "x\\x7F\\x08"},
                      TerminalCase{"carriage_return_overwriting", "ok\rFEHLER", "ok\\x0DFEHLER"},
                      TerminalCase{"line_ends_kept", "a\r\nb\n\r\n\rc", "a\r\nb\n\r\n\rc"},
                      TerminalCase{"not_utf8", "Ger\xE4t \x9B", "Ger\\xE4t \\x9B"},
                      TerminalCase{"nul", std::string("a\0b", 3), "a\\x00b"}),
    testing::CaseName{});

}  // namespace
}  // namespace vqrlog
