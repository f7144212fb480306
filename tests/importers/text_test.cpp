/*
 * Pins the text helpers to exact results: blanks but not tabs trimmed, text cut by characters, and
 * UTF-8 told from Windows-1252.
 */
#include "base/text.h"

#include <gtest/gtest.h>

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
    // The start counts from 1: character 2 is "ö"; 9 lies past the seven characters and gives an
    // empty text.
    EXPECT_EQ(midChars(umlauts, 2, 3), "öü-");
    EXPECT_EQ(midChars(umlauts, 9, 3), "");
    EXPECT_EQ(firstChars("€uro", 1), "€");
}

TEST(Text, TellsUtf8FromWindows1252) {
    EXPECT_TRUE(isValidUtf8("plain"));
    EXPECT_TRUE(isValidUtf8("Gerät €"));
    // E4 would open a three-byte sequence, but "t" is no continuation byte.
    EXPECT_FALSE(isValidUtf8("Ger\xE4t"));
    EXPECT_FALSE(isValidUtf8("\xC0\xAF"));      // overlong
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));  // surrogate
    EXPECT_FALSE(isValidUtf8("\xE2\x82"));      // cut short

    std::string out;
    appendWindows1252AsUtf8("Ger\xE4t \x80 \x93x\x94", out);
    EXPECT_EQ(out, "Gerät € “x”");
}

}  // namespace
}  // namespace vqrlog
