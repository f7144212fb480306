#include "importers/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "support/test_support.h"

namespace vqrlog {
namespace {

std::vector<std::string> readAll(const std::string& path) {
    LineReader reader(path);
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.next(line)) {
        lines.emplace_back(line);
        EXPECT_EQ(reader.lineNumber(), static_cast<std::int64_t>(lines.size()));
    }
    return lines;
}

struct ReaderCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};

class LineReading : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(LineReading, SplitsAtEveryKindOfLineEnd) {
    testing::TempDir dir;
    EXPECT_EQ(readAll(dir.write("log", GetParam().bytes).string()), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineReading,
    ::testing::Values(ReaderCase{"empty_file", "", {}},
                      ReaderCase{"three_lines_final_lf", "a\nb\nc\n", {"a", "b", "c"}},
                      ReaderCase{"three_lines_no_final_end", "a\nb\nc", {"a", "b", "c"}},
                      ReaderCase{"crlf", "a\r\nb\r\nc\r\n", {"a", "b", "c"}},
                      ReaderCase{"cr", "a\rb\rc", {"a", "b", "c"}},
                      ReaderCase{"mixed", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
                      ReaderCase{"empty_line_inside", "a\n\nb\r\n\r\nc", {"a", "", "b", "", "c"}},
                      ReaderCase{"bom",
                                 "\xEF\xBB\xBF"
                                 "a\nb",
                                 {"a", "b"}},
                      ReaderCase{"only_a_line_end", "\n", {""}},
                      ReaderCase{"bom_only", "\xEF\xBB\xBF", {}},
                      ReaderCase{"bom_and_a_line_end", "\xEF\xBB\xBF\n", {""}},
                      ReaderCase{"windows_1252", "Ger\xE4t\r\nGerät\r\n", {"Gerät", "Gerät"}}),
    testing::CaseName());

// Whatever the bytes, lines come out as the database stores them (UTF-8, NUL as U+FFFD), so
// that both backends hold the same text.
INSTANTIATE_TEST_SUITE_P(
    Encodings, LineReading,
    ::testing::Values(
        ReaderCase{"nul", std::string("http://n\0ul/\n\0", 14), {"http://n\uFFFDul/", "\uFFFD"}},
        ReaderCase{"nul_in_windows_1252", std::string("\xE4\0", 2), {"ä\uFFFD"}},
        // Files joined with cat: each former file's mark starts a line, and none is data.
        ReaderCase{"bom_in_mid_file",
                   "\xEF\xBB\xBF"
                   "10.0.0.6 a\r\n\xEF\xBB\xBF"
                   "10.0.0.7 b\r\n\xEF\xBB\xBF",
                   {"10.0.0.6 a", "10.0.0.7 b", ""}},
        ReaderCase{"bom_before_windows_1252",
                   "a\n\xEF\xBB\xBF"
                   "Ger\xE4t",
                   {"a", "Gerät"}},
        ReaderCase{"bom_inside_a_line_stays", "a\xEF\xBB\xBF", {"a\uFEFF"}},
        ReaderCase{"utf16le",
                   std::string("\xFF\xFEZ\0\xFC\0r\0\r\0\n\0=\xD8\0\xDE\r\0\0\0", 20),
                   {"Zür", "😀", "\uFFFD"}},
        ReaderCase{"utf16be", std::string("\xFE\xFF\0Z\0\xFC\0r\0\n\xD8=\xDE\0", 14), {"Zür", "😀"}},
        ReaderCase{"utf16_bom_only", "\xFF\xFE", {}},
        // Halves of a pair that are not a pair, and a file cut inside a unit.
        ReaderCase{"utf16_broken",
                   std::string("\xFF\xFE\x00\xD8x\0\n\0\x00\xDCx", 11),
                   {"\uFFFDx", "\uFFFD\uFFFD"}}),
    testing::CaseName());

TEST(LineReader, DecodesUtf16AcrossItsReadBuffer) {
    testing::TempDir dir;
    // Byte-order mark and filler end two bytes before the first 1 MiB, so that the pair
    // behind them is split by the end of the first block read.
    std::string bytes = "\xFF\xFE";
    const std::size_t fillerUnits = ((1 << 20) - 2 - 2) / 2;
    for (std::size_t i = 0; i + 1 < fillerUnits; ++i) bytes += std::string("x\0", 2);
    bytes += std::string("\n\0", 2);
    bytes += std::string("=\xD8\0\xDE\n\0b\0", 8);
    const auto lines = readAll(dir.write("log", bytes).string());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::string(fillerUnits - 1, 'x'));
    EXPECT_EQ(lines[1], "😀");
    EXPECT_EQ(lines[2], "b");
}

// A line longer than 1 MiB is given cut to its first 1 MiB, never inside a character; the
// reader goes on behind it with the next line.
struct LongLineCase {
    const char* name;
    std::string line;
    std::string given;  // what the reader gives for it
    bool tooLong;
};

class LongLine : public ::testing::TestWithParam<LongLineCase> {};

TEST_P(LongLine, IsCutToItsFirstMiB) {
    testing::TempDir dir;
    const auto path = dir.write("log", "a\r\n" + GetParam().line + "\r\nz");
    LineReader reader(path.string());
    std::string_view line;
    ASSERT_TRUE(reader.next(line));
    EXPECT_EQ(line, "a");
    EXPECT_FALSE(reader.lineTooLong());
    ASSERT_TRUE(reader.next(line));
    EXPECT_EQ(reader.lineTooLong(), GetParam().tooLong);
    EXPECT_EQ(line.size(), GetParam().given.size());
    EXPECT_TRUE(line == GetParam().given);  // not EXPECT_EQ: a MiB of difference to print
    EXPECT_TRUE(isValidUtf8(line));
    ASSERT_TRUE(reader.next(line));
    EXPECT_EQ(line, "z");
    EXPECT_FALSE(reader.lineTooLong());
    EXPECT_EQ(reader.lineNumber(), 3);
    EXPECT_FALSE(reader.next(line));
}

constexpr std::size_t kMiB = LineReader::kMaxLineBytes;

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LongLine,
    ::testing::Values(
        LongLineCase{"exactly_one_mib", std::string(kMiB, 'x'), std::string(kMiB, 'x'), false},
        LongLineCase{"one_byte_more", std::string(kMiB + 1, 'x'), std::string(kMiB, 'x'), true},
        LongLineCase{"bom_not_counted", "\xEF\xBB\xBF" + std::string(kMiB, 'x'),
                     std::string(kMiB, 'x'), false},
        LongLineCase{"several_mib", std::string(5 * kMiB + 7, 'y'), std::string(kMiB, 'y'), true},
        // 349,525 euro signs make 1,048,575 bytes; the next one would straddle the cut.
        LongLineCase{"utf8_cut_between_characters", repeated("€", kMiB / 3 + 10),
                     repeated("€", kMiB / 3), true},
        // Each byte 0xE4 becomes a two-byte "ä": half as many fit.
        LongLineCase{"windows_1252", std::string(kMiB + 1, '\xE4'), repeated("ä", kMiB / 2), true},
        LongLineCase{"nul", std::string(2 * kMiB, '\0'), repeated("\uFFFD", kMiB / 3), true},
        // Under 1 MiB as read, over it stored: the cap holds for what is stored.
        LongLineCase{"windows_1252_grown_past_the_cap", std::string(400000, '\x80'),
                     repeated("€", kMiB / 3), true},
        LongLineCase{"nul_grown_past_the_cap", std::string(1000000, '\0'),
                     repeated("\uFFFD", kMiB / 3), true},
        LongLineCase{"windows_1252_grown_to_the_cap", std::string(kMiB / 2, '\xE4'),
                     repeated("ä", kMiB / 2), false}),
    testing::CaseName());

TEST(LineReader, KeepsLinesWholeAcrossItsReadBuffer) {
    testing::TempDir dir;
    // The reader reads 1 MiB at a time: a CR LF pair split by that boundary is one line end,
    // and a line of the longest length given whole stays whole across the next boundary.
    const std::size_t boundary = 1 << 20;
    std::string first(boundary - 1, 'x');
    std::string longLine(LineReader::kMaxLineBytes, 'y');
    const auto path = dir.write("log", first + "\r\n" + longLine + "\r\nz");
    const auto lines = readAll(path.string());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], first);
    EXPECT_EQ(lines[1], longLine);
    EXPECT_EQ(lines[2], "z");
}

TEST(LineReader, HashesEveryByteOfTheFileAsRead) {
    testing::TempDir dir;
    // The byte-order mark, the line ends and a byte of Windows-1252 are the file's, though no
    // line shows them; past the 1 MiB buffer, the hash goes on with the next block.
    const std::string bytes =
        "\xEF\xBB\xBF"
        "a\r\nGer\xE4t\r" +
        std::string(1 << 20, 'x');
    const auto path = dir.write("log", bytes);
    Sha256 expected;
    expected.update(bytes);

    Sha256 digest;
    LineReader reader(path.string());
    reader.hashInto(&digest);
    std::string_view line;
    while (reader.next(line)) {
    }
    EXPECT_EQ(digest.size(), bytes.size());
    EXPECT_EQ(digest.hexDigest(), expected.hexDigest());
}

TEST(LineReader, ReportsAFileThatCannotBeOpened) {
    testing::TempDir dir;
    EXPECT_THROW(LineReader((dir / "missing").string()), FileError);
}

// An update reads a file in parts, each from the end of the last complete line the one before
// reached: wherever the writer had got to, the parts give the lines, numbers and hash of one
// read of the whole file.
struct Line {
    std::int64_t number;
    std::string text;
    bool operator==(const Line&) const = default;
};

std::vector<Line> readSpan(const std::string& path, const ReadSpan& span, Sha256* digest) {
    LineReader reader(path, span);
    reader.hashInto(digest);
    std::vector<Line> lines;
    std::string_view line;
    while (reader.next(line)) lines.push_back({reader.lineNumber(), std::string(line)});
    return lines;
}

class ReadInParts : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReadInParts, GiveTheLinesNumbersAndHashOfOneRead) {
    testing::TempDir dir;
    const std::string& bytes = GetParam().bytes;
    const std::string path = dir.write("log", bytes).string();
    Sha256 whole;
    const auto expected = readSpan(path, {}, &whole);
    const std::string wholeHash = whole.hexDigest();
    for (std::uint64_t written = 0; written <= bytes.size(); ++written) {
        // The first run saw `written` bytes and read up to its last line end.
        const std::uint64_t cut = endOfLastCompleteLine(path, 0, written);
        ASSERT_LE(cut, written);
        Sha256 digest;
        auto lines = readSpan(path, {0, cut}, &digest);
        ASSERT_EQ(digest.size(), cut);
        const ReadSpan rest{cut, std::nullopt, lines.empty() ? 0 : lines.back().number,
                            partStartAt(path, cut)};
        // A line read before the cut is whole: it is the same line in one read.
        for (std::size_t i = 0; i < lines.size(); ++i)
            ASSERT_EQ(lines[i], expected.at(i)) << "cut at " << cut;
        const auto more = readSpan(path, rest, &digest);
        lines.insert(lines.end(), more.begin(), more.end());
        EXPECT_EQ(lines.size(), expected.size()) << "cut at " << cut;
        for (std::size_t i = 0; i < std::min(lines.size(), expected.size()); ++i)
            EXPECT_EQ(lines[i], expected[i]) << "cut at " << cut << ", line " << i;
        EXPECT_EQ(digest.hexDigest(), wholeHash) << "cut at " << cut;
    }
}

std::string utf16(const std::string& ascii, bool littleEndian) {
    std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (const char c : ascii) {
        bytes += littleEndian ? c : '\0';
        bytes += littleEndian ? '\0' : c;
    }
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadInParts,
    ::testing::Values(ReaderCase{"lf", "ab\ncd\n\nef", {}},
                      ReaderCase{"crlf_split_between_cr_and_lf", "ab\r\ncd\r\n\r\nef\r", {}},
                      ReaderCase{"cr", "ab\rcd\r\ref", {}},
                      ReaderCase{"utf8_bom_and_windows_1252",
                                 "\xEF\xBB\xBF"
                                 "Ger\xE4t\r\nx\n",
                                 {}},
                      ReaderCase{"utf16le", utf16("ab\r\ncd\ne\rf", true), {}},
                      ReaderCase{"utf16be", utf16("ab\r\ncd\ne\rf", false), {}}),
    testing::CaseName());

// A file that stopped changing with its last line cut is read to its end, that line too; when
// it grows after all, the next part goes on behind it: a line end first thing is that line's,
// and a UTF-16 file cut inside a unit decodes on from the unit's start.
struct CutLineCase {
    const char* name;
    std::string bytes;
    std::uint64_t cut;  // the end of the part read first
    std::vector<Line> lines;
};

class ReadBehindACutLine : public ::testing::TestWithParam<CutLineCase> {};

TEST_P(ReadBehindACutLine, GoesOnWithoutAnEmptyLineOrAMisreadUnit) {
    testing::TempDir dir;
    const auto& c = GetParam();
    const std::string path = dir.write("log", c.bytes).string();
    Sha256 digest;
    auto lines = readSpan(path, {0, c.cut}, &digest);
    const ReadSpan rest{c.cut, std::nullopt, lines.empty() ? 0 : lines.back().number,
                        partStartAt(path, c.cut)};
    const auto more = readSpan(path, rest, &digest);
    lines.insert(lines.end(), more.begin(), more.end());
    EXPECT_EQ(lines, c.lines);
    Sha256 whole;
    whole.update(c.bytes);
    EXPECT_EQ(digest.hexDigest(), whole.hexDigest());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadBehindACutLine,
    ::testing::Values(
        CutLineCase{"cut_before_lf", "ab\ncd\nef", 5, {{1, "ab"}, {2, "cd"}, {3, "ef"}}},
        CutLineCase{"cut_before_crlf", "ab\r\ncd\r\n", 2, {{1, "ab"}, {2, "cd"}}},
        CutLineCase{"cut_before_cr", "ab\rcd", 2, {{1, "ab"}, {2, "cd"}}},
        CutLineCase{"cut_inside_a_line", "ab\ncd\n", 4, {{1, "ab"}, {2, "c"}, {3, "d"}}},
        CutLineCase{"utf16le_cut_inside_a_unit",
                    utf16("ab\ncd\nef", true),
                    11,
                    {{1, "ab"}, {2, "c\uFFFD"}, {3, "d"}, {4, "ef"}}},
        CutLineCase{"utf16be_cut_inside_a_line_end",
                    utf16("ab\r\ncd", false),
                    7,
                    {{1, "ab\uFFFD"}, {2, "cd"}}},
        CutLineCase{"utf16le_cut_behind_the_mark", utf16("\nab", true), 2, {{1, ""}, {2, "ab"}}}),
    testing::CaseName());

}  // namespace
}  // namespace vqrlog
