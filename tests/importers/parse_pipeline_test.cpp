#include "importers/parse_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "importers/line_reader.h"

namespace vqrlog {
namespace {

// Lines as LineReader gives them: "<number> ..." of varied length, every seventh one empty,
// one longer than a whole batch; a read error after `failAfter` lines when that is set.
class CountingSource {
  public:
    CountingSource(std::int64_t lines, std::int64_t failAfter = -1)
        : m_lines(lines), m_failAfter(failAfter) {}

    static std::string lineText(std::int64_t number) {
        if (number % 7 == 0) return {};
        if (number == 5000) return "5000 " + std::string(kParseBatchBytes + 10, 'x');
        return std::to_string(number) + " " +
               std::string(static_cast<std::size_t>(number % 300), 'y');
    }

    bool next(std::string_view& line) {
        if (m_number == m_failAfter) throw FileError("PA_M_03.LOG: read error: Input/output error");
        if (m_number == m_lines) return false;
        m_text = lineText(++m_number);
        line = m_text;
        return true;
    }
    std::int64_t lineNumber() const { return m_number; }
    std::int64_t linesRead() const { return m_number; }

  private:
    std::int64_t m_lines;
    std::int64_t m_failAfter;
    std::atomic<std::int64_t> m_number = 0;
    std::string m_text;  // the view given stays valid until the next call only
};

// Parses the number in front; lines whose number ends in 3 do not fit.
struct NumberedFormat {
    struct Row {
        std::int64_t number;
        std::string_view rest;
    };
    static Parsed<Row> parse(std::string_view line, DateOrder) {
        const auto blank = line.find(' ');
        const std::int64_t number = std::stoll(std::string(line.substr(0, blank)));
        if (number % 10 == 3) return rejectLine("Trennzeichen fehlt");
        return Row{number, line.substr(blank + 1)};
    }
};

using Pipeline = ParsePipeline<NumberedFormat, CountingSource>;

// Takes every line the pipeline gives, checking each against the source's text; gives the
// number of lines taken.
std::int64_t takeAll(Pipeline& pipeline, std::int64_t& expectedNumber) {
    std::int64_t taken = 0;
    while (const auto* batch = pipeline.next()) {
        EXPECT_LE(batch->lines.size(), kParseBatchLines);
        for (const auto& line : batch->lines) {
            ++expectedNumber;
            if (expectedNumber % 7 == 0) ++expectedNumber;  // empty lines are left out
            EXPECT_EQ(line.number, expectedNumber);
            EXPECT_EQ(line.text, CountingSource::lineText(expectedNumber));
            EXPECT_EQ(static_cast<bool>(line.parsed), expectedNumber % 10 != 3);
            if (line.parsed) {
                EXPECT_EQ(line.parsed->number, expectedNumber);
                EXPECT_EQ(line.parsed->rest, line.text.substr(line.text.find(' ') + 1));
            }
            ++taken;
        }
    }
    return taken;
}

// The same checks with the reading thread and without it (one core).
class ParsePipelineTest : public ::testing::TestWithParam<bool> {};

TEST_P(ParsePipelineTest, GivesEveryLineInFileOrderWithItsNumber) {
    // 20,000 lines: many batches, batches cut by count and by bytes, one line over a batch.
    CountingSource source(20000);
    std::int64_t expected = 0;
    {
        Pipeline pipeline(source, DateOrder::DayMonthYear, GetParam());
        takeAll(pipeline, expected);
        EXPECT_EQ(pipeline.next(), nullptr);  // and stays at the end
    }
    EXPECT_EQ(expected, 20000);
}

TEST_P(ParsePipelineTest, AReadErrorFailsAfterTheLinesReadBeforeIt) {
    for (const std::int64_t failAfter : {0, 1, 4096 + 4096 / 7, 9000}) {
        SCOPED_TRACE(failAfter);
        CountingSource source(20000, failAfter);
        Pipeline pipeline(source, DateOrder::DayMonthYear, GetParam());
        std::int64_t expected = 0;
        try {
            takeAll(pipeline, expected);
            ADD_FAILURE() << "the read error was lost";
        } catch (const FileError& error) {
            EXPECT_STREQ(error.what(), "PA_M_03.LOG: read error: Input/output error");
        }
        EXPECT_EQ(expected, failAfter);
    }
}

TEST_P(ParsePipelineTest, StopsReadingWhenTheStoringSideGivesUp) {
    // A cancelled import or a database error leaves the pipeline after its first batch: the
    // reading thread stops within the batches it may fill, and the pipeline goes without a hang.
    CountingSource source(1'000'000);
    {
        Pipeline pipeline(source, DateOrder::DayMonthYear, GetParam());
        ASSERT_NE(pipeline.next(), nullptr);
    }
    EXPECT_LE(source.linesRead(),
              static_cast<std::int64_t>((kParseBatches + 1) * kParseBatchLines * 8 / 7 + 1));
}

// Lines of a MiB each, "<number> xxx...", as a log of very long lines gives them.
class LongLineSource {
  public:
    bool next(std::string_view& line) {
        if (m_number == 1000) return false;
        const std::string number = std::to_string(++m_number) + " ";
        m_text.replace(0, number.size(), number);
        line = m_text;
        return true;
    }
    std::int64_t lineNumber() const { return m_number; }
    std::int64_t linesRead() const { return m_number; }

  private:
    std::string m_text = std::string(std::size_t{1} << 20, 'x');
    std::atomic<std::int64_t> m_number = 0;
};

TEST(ParsePipelineMemory, ReadsNoFurtherAheadThanTheBytesItMayHold) {
    // Each batch takes one such line whole: the batches waiting may hold kParseBytesWaiting,
    // one more is being filled, one taken, and one line waits for the next batch.
    LongLineSource source;
    ParsePipeline<NumberedFormat, LongLineSource> pipeline(source, DateOrder::DayMonthYear, true);
    ASSERT_NE(pipeline.next(), nullptr);
    // Time for the reading thread to run into its limit; on a slow machine it reads less.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(source.linesRead(),
              static_cast<std::int64_t>(kParseBytesWaiting / (std::size_t{1} << 20)) + 3);
}

INSTANTIATE_TEST_SUITE_P(Threads, ParsePipelineTest, ::testing::Values(true, false),
                         [](const auto& param) { return param.param ? "threaded" : "inline"; });

}  // namespace
}  // namespace vqrlog
