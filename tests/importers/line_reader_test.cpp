#include "importers/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
                      ReaderCase{"windows_1252", "Ger\xE4t\r\nGerät\r\n", {"Gerät", "Gerät"}}),
    testing::CaseName());

TEST(LineReader, KeepsLinesWholeAcrossItsReadBuffer) {
    testing::TempDir dir;
    // The reader reads 1 MiB at a time: a CR LF pair split by that boundary is one line end,
    // and a line longer than the buffer stays whole.
    const std::size_t boundary = 1 << 20;
    std::string first(boundary - 1, 'x');
    std::string longLine(boundary + 1000, 'y');
    const auto path = dir.write("log", first + "\r\n" + longLine + "\r\nz");
    const auto lines = readAll(path.string());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], first);
    EXPECT_EQ(lines[1], longLine);
    EXPECT_EQ(lines[2], "z");
}

TEST(LineReader, ReportsAFileThatCannotBeOpened) {
    testing::TempDir dir;
    EXPECT_THROW(LineReader((dir / "missing").string()), FileError);
}

}  // namespace
}  // namespace vqrlog
