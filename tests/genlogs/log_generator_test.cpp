/*
 * Generates months of proxy logs into temporary directories and reads the files back with the
 * importer's parse functions, so the generator is judged by what an import would make of its
 * lines. Small helpers turn a file into lines, a line into a date or a reject, and a file name
 * into its kind and day. The tests then compare these findings with the rows, rejects and file
 * list that generateMonth reports about its own output. Other checks cover repeatability by seed,
 * the number of users, refused input and the single access log that writeAccessLog makes.
 */
#include "genlogs/log_generator.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/log_kind.h"
#include "importers/access_log.h"
#include "importers/connection_log.h"
#include "importers/error_log.h"
#include "importers/user_log.h"
#include "support/test_support.h"

namespace vqrlog::genlogs {
namespace {

using vqrlog::testing::fileBytes;

namespace fs = std::filesystem;
using vqrlog::testing::TempDir;

// The lines of a file the proxy wrote on Windows; a line end without CR fails the test.
std::vector<std::string> crlfLines(const fs::path& path) {
    // Works on the raw bytes, because a stream in text mode could translate the line ends that are
    // being tested.
    const auto bytes = fileBytes(path);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const auto end = bytes.find('\n', start);
        // A line end at the start position is an empty line without CR. Testing for it before
        // reading bytes[end - 1] keeps the index from going below zero on the first line and from
        // looking into the previous line later on. No line end at all means the last line is
        // unfinished.
        if (end == std::string::npos || end == start || bytes[end - 1] != '\r') {
            ADD_FAILURE() << path << ": line " << lines.size() + 1 << " does not end with CRLF";
            return lines;
        }
        // The length leaves out the CR: for "ab\r\n" at 0, end is 3, the line is the 2 characters
        // "ab", and the next one starts at 4.
        lines.push_back(bytes.substr(start, end - 1 - start));
        start = end + 1;
    }
    return lines;
}

// The importer's view of a line: its date-time, or nothing when it goes to the rejects.
std::optional<DateTime> importedDate(LogKind kind, std::string_view line) {
    constexpr auto order = DateOrder::DayMonthYear;
    switch (kind) {
        case LogKind::PA: {
            auto row = parseAccessLine(line, order);
            // A row with an unknown month parses without an error but has no usable date, so it
            // counts as a reject here, just like a line the parser refuses.
            if (!row || row->unknownMonth) return std::nullopt;
            return row->datetime;
        }
        case LogKind::PU: {
            auto row = parseUserLine(line, order);
            return row ? std::optional(row->datetime) : std::nullopt;
        }
        case LogKind::PC: {
            auto row = parseConnectionLine(line, order);
            if (!row) return std::nullopt;
            // Rules between the fields of a connection line: it starts before or when it ends, it
            // is logged no earlier than its end, and the total is the sum of both directions. A
            // breach fails the test, yet the line still counts as imported.
            EXPECT_LE(row->start, row->ende) << line;
            EXPECT_LE(row->ende, row->datetime) << line;
            EXPECT_EQ(row->total, row->recv + row->sent) << line;
            return row->datetime;
        }
        case LogKind::PE: {
            auto row = parseErrorLine(line, order);
            return row ? std::optional(row->datetime) : std::nullopt;
        }
    }
    // Reached only by a value outside the four kinds, as each case returns.
    return std::nullopt;
}

std::string upper(std::string text) {
    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // which a plain char above 0x7F can have.
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Takes the kind from the first two letters in upper case, so "pa040201.log" is found as PA too.
// An unknown code throws, which ends the test instead of counting the lines under a wrong kind.
LogKind kindOfFile(const fs::path& file) {
    const auto code = upper(file.filename().string().substr(0, 2));
    for (const auto& entry : kLogKinds)
        if (entry.code == code) return entry.kind;
    throw std::runtime_error("not a log name: " + file.string());
}

// The day a daily file covers, or nothing for a monthly file ("PA_M_02.LOG").
std::optional<int> dayOfFile(const fs::path& file) {
    // In "PA040229.LOG" the characters at 2 to 5 are year and month, and the two at 6 give day 29.
    // A monthly name has "_M_" at 2 and must be sorted out first, since its characters at 6 are no
    // day.
    const auto name = file.filename().string();
    if (name.substr(2, 3) == "_M_") return std::nullopt;
    return std::stoi(name.substr(6, 2));
}

// A set, because directory_iterator gives the entries in no fixed order.
std::set<std::string> namesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

// One month to generate. The days are written out by hand so that the expected names don't depend
// on a calendar calculation; lowerCaseName concerns just the PA file of day one.
struct FileSetCase {
    std::string name;
    int year;
    int month;
    int days;
    bool lowerCaseName;

    // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its
    // raw bytes.
    friend void PrintTo(const FileSetCase& c, std::ostream* os) { *os << c.name; }
};

class GeneratedFileSet : public ::testing::TestWithParam<FileSetCase> {};

TEST_P(GeneratedFileSet, HasTheMonthlyAndEveryDailyFileUnderTheProxysNames) {
    const auto& c = GetParam();
    TempDir tmp;
    const auto dir = tmp / "logs" / "nested";  // made when missing
    const auto month = generateMonth(
        dir, {.month = c.month, .year = c.year, .lines = 300, .lowerCaseName = c.lowerCaseName});

    // Builds the expected names independently of the generator: per code one monthly file and one
    // for each day, so February 2004 has 4 * (1 + 29) = 120. With 300 lines spread over that many
    // files, a name missing for want of lines would show up here.
    std::set<std::string> expected;
    for (const std::string code : {"PA", "PU", "PC", "PE"}) {
        expected.insert(fmt::format("{}_M_{:02}.LOG", code, c.month));
        for (int day = 1; day <= c.days; ++day)
            expected.insert(fmt::format("{}{:02}{:02}{:02}.LOG", code, c.year % 100, c.month, day));
    }
    // The lower-case name replaces the upper-case one, so the number of files stays the same.
    if (c.lowerCaseName) {
        const auto dayOne = fmt::format("PA{:02}{:02}01.LOG", c.year % 100, c.month);
        expected.erase(dayOne);
        expected.insert(fmt::format("pa{:02}{:02}01.log", c.year % 100, c.month));
    }
    EXPECT_EQ(namesIn(dir), expected);

    std::set<std::string> reported;
    for (const auto& file : month.files) {
        EXPECT_EQ(file.parent_path(), dir);
        reported.insert(file.filename());
    }
    // The set swallows duplicates, so only the size of the list can reveal a file reported twice.
    EXPECT_EQ(month.files.size(), expected.size()) << "a file reported twice";
    EXPECT_EQ(reported, expected);
}

// Covers the four month lengths 28 to 31. The December case also has a year outside the 2000s,
// written as 99, and leaves every name in upper case.
INSTANTIATE_TEST_SUITE_P(Months, GeneratedFileSet,
                         ::testing::Values(FileSetCase{"LeapFebruary", 2004, 2, 29, true},
                                           FileSetCase{"February", 2003, 2, 28, true},
                                           FileSetCase{"April", 2004, 4, 30, true},
                                           FileSetCase{"DecemberUpperCase", 1999, 12, 31, false}),
                         vqrlog::testing::CaseName{});

class GeneratedLines : public ::testing::TestWithParam<bool> {};

// What the importer would make of every line: the rows and rejects reported, each daily file
// on its own day, the monthly files within the month.
TEST_P(GeneratedLines, ImportAsReportedOnTheirFilesDays) {
    const bool withRejects = GetParam();
    TempDir tmp;
    const auto month = generateMonth(
        tmp.path(),
        {.month = 2, .year = 2004, .lines = 2000, .seed = 7, .withRejects = withRejects});

    // Both arrays are indexed by the numeric value of LogKind, the same way as the counts in the
    // generated month, so they can be compared whole.
    std::array<std::int64_t, 4> rows{};
    std::array<std::int64_t, 4> rejects{};
    bool windows1252Imported = false;
    for (const auto& file : month.files) {
        const auto kind = kindOfFile(file);
        const auto k = static_cast<std::size_t>(kind);
        const auto day = dayOfFile(file);
        for (const auto& line : crlfLines(file)) {
            const auto date = importedDate(kind, line);
            if (!date) {
                ++rejects[k];
                // Rejects may stand only in the monthly files, for which day is empty.
                EXPECT_FALSE(day) << file << " has a reject in a daily file: " << line;
                continue;
            }
            ++rows[k];
            EXPECT_EQ(date->year, 2004) << file << ": " << line;
            EXPECT_EQ(date->month, 2) << file << ": " << line;
            if (day) {
                EXPECT_EQ(date->day, *day) << file << ": " << line;
            }
            // 0xE4 is "ä" in Windows-1252. The check comes after the continue, so a reject
            // carrying the byte doesn't satisfy it.
            if (line.find('\xE4') != std::string::npos) windows1252Imported = true;
        }
    }
    EXPECT_EQ(rows, month.rows);
    EXPECT_EQ(rejects, month.rejects);
    // The requested number counts importable lines only. Rejects come on top: with them the files
    // hold 2004 lines, without them 2000.
    EXPECT_EQ(rows[0] + rows[1] + rows[2] + rows[3], 2000);
    const std::int64_t reject = withRejects ? 1 : 0;
    EXPECT_EQ(month.rejects, (std::array<std::int64_t, 4>{reject, reject, reject, reject}));
    EXPECT_TRUE(windows1252Imported) << "no imported line carries the byte 0xE4";
    // Access lines make most of a real month's logs.
    EXPECT_GT(month.rows[0], month.rows[1] + month.rows[2] + month.rows[3]);
}

INSTANTIATE_TEST_SUITE_P(Rejects, GeneratedLines, ::testing::Bool(),
                         [](const auto& row) { return row.param ? "With" : "Without"; });

// The same seed must give the same bytes, file by file and in the same order. A different seed
// must change more than half of the files, not all, since two seeds may agree on some. The size
// assertions come first because the loop uses one index for all three lists.
TEST(GenerateMonth, IsDeterminedByItsSeed) {
    TempDir tmp;
    const MonthSpec wanted{.month = 2, .year = 2004, .lines = 2000, .seed = 42};
    const auto first = generateMonth(tmp / "first", wanted);
    const auto second = generateMonth(tmp / "second", wanted);
    auto reseeded = wanted;
    reseeded.seed = 43;
    const auto other = generateMonth(tmp / "other", reseeded);

    ASSERT_EQ(first.files.size(), second.files.size());
    ASSERT_EQ(first.files.size(), other.files.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < first.files.size(); ++i) {
        const auto bytes = fileBytes(first.files[i]);
        EXPECT_EQ(bytes, fileBytes(second.files[i])) << first.files[i].filename();
        if (bytes != fileBytes(other.files[i])) ++differing;
    }
    EXPECT_GT(differing, first.files.size() / 2) << "the seed hardly changes the files";
}

// A month of thousands of users for the report's benchmark: numbered names, spread over all.
TEST(GenerateMonth, NamesAsManyUsersAsAsked) {
    TempDir tmp;
    const MonthSpec wanted{.month = 3, .year = 2004, .lines = 20000, .seed = 1, .users = 5000};
    std::set<std::string> users;
    for (const auto& file : generateMonth(tmp / "logs", wanted).files) {
        if (!file.filename().string().starts_with("PA")) continue;
        for (const auto& line : crlfLines(file)) {
            const auto row = parseAccessLine(line, DateOrder::DayMonthYear);
            if (!row || row->user.empty()) continue;
            // "benutzer" has 8 letters, which leaves 4 characters for the number, enough for 5000
            // users.
            EXPECT_TRUE(row->user.size() == 12 && row->user.starts_with("benutzer")) << line;
            users.insert(std::string(row->user));
        }
    }
    // 20000 lines choose among 5000 names, so a few may never come up; more than 4000 shows the
    // spread, and 5000 is the hard limit.
    EXPECT_GT(users.size(), 4000u);
    EXPECT_LE(users.size(), 5000u);
}

// Each spec is wrong in one field: month 0, month 13, a two-digit year, a negative line count. The
// directory must still be empty afterwards, so the refusal has to come before the first file is
// made.
TEST(GenerateMonth, RefusesAnImpossibleMonth) {
    TempDir tmp;
    for (const MonthSpec& wanted :
         {MonthSpec{.month = 0, .year = 2004}, MonthSpec{.month = 13, .year = 2004},
          MonthSpec{.month = 2, .year = 99}, MonthSpec{.month = 2, .year = 2004, .lines = -1}}) {
        EXPECT_THROW(generateMonth(tmp.path(), wanted), std::invalid_argument)
            << wanted.month << "/" << wanted.year << " lines " << wanted.lines;
    }
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(WriteAccessLog, SpreadsItsLinesOverTheMonthInTimeOrder) {
    TempDir tmp;
    const auto file = tmp / "bench.log";
    writeAccessLog(file, 5000, 12, 2004, 3);

    const auto lines = crlfLines(file);
    ASSERT_EQ(lines.size(), 5000u);
    std::set<int> days;
    DateTime previous{};
    std::size_t twoWordRequests = 0;
    std::size_t longUrls = 0;
    for (const auto& line : lines) {
        const auto row = parseAccessLine(line, DateOrder::DayMonthYear);
        ASSERT_TRUE(row) << line;
        ASSERT_FALSE(row->unknownMonth) << line;
        EXPECT_EQ(row->datetime.year, 2004) << line;
        EXPECT_EQ(row->datetime.month, 12) << line;
        // Equal times are allowed, as several requests can fall into one second.
        EXPECT_LE(previous, row->datetime) << line;
        previous = row->datetime;
        days.insert(row->datetime.day);
        if (row->protocol.empty()) ++twoWordRequests;
        // Measures the URL in the raw line, because the parser cuts it to 255 characters and would
        // hide longer ones. It starts behind the first blank after the opening quote and ends at
        // the next blank, or at the closing quote when the request has no protocol.
        const auto urlStart = line.find(' ', line.find('"')) + 1;
        if (line.find_first_of(" \"", urlStart) - urlStart > 255) ++longUrls;
    }
    EXPECT_EQ(days.size(), 31u);
    // The shapes that test the importer's edges must be there, but rare.
    EXPECT_GT(twoWordRequests, 0u);
    // 500 is a tenth of the 5000 lines.
    EXPECT_LT(twoWordRequests, 500u);
    EXPECT_GT(longUrls, 0u);
    EXPECT_LT(longUrls, 500u);
}

}  // namespace
}  // namespace vqrlog::genlogs
