// The month's rows found the same way whatever order they were stored in, on both backends:
// the page of a month stored in time order, out of it, and among other months is the same.

#include "report/dated_rows.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "genlogs/log_generator.h"
#include "report/format.h"
#include "report/html_page.h"
#include "report/report_fixture.h"

namespace vqrlog {
namespace {

using testing::BackendKind;
namespace fs = std::filesystem;

class DatedRowsTest : public ::testing::TestWithParam<BackendKind> {
  protected:
    // March's page as read from `location`, of its rows alone: without the ledger's account
    // of the import, which tells when and from where each import ran, and without February,
    // which only one of the databases holds.
    static std::string pageOfTheRows(const std::string& location) {
        auto database = db::openQueryDatabase(location);
        if (!database) throw std::runtime_error(database.error());
        auto month = report::collectMonth(**database, 3, 2004);
        month.import.reset();
        month.previous.reset();
        return report::renderPage(month);
    }

    static void generate(const fs::path& logs, int month, std::uint64_t seed) {
        genlogs::MonthSpec spec{month, 2004};
        spec.lines = 3000;
        spec.seed = seed;
        // A reject shows its line's number, which shuffling would change.
        spec.withRejects = false;
        genlogs::generateMonth(logs, spec);
    }

    static std::string firstLine(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::string line;
        std::getline(in, line);
        return line + "\n";
    }

    static void append(const fs::path& file, const std::string& line) {
        std::ofstream(file, std::ios::binary | std::ios::app) << line;
    }
};

INSTANTIATE_TEST_SUITE_P(Backends, DatedRowsTest, ::testing::ValuesIn(testing::kAllBackends),
                         [](const auto& row) { return testing::backendName(row.param); });

TEST_P(DatedRowsTest, MonthInOrderOutOfOrderAndAmongOthersGivesTheSamePage) {
    // The test gets one database per backend, so the month in time order is read from SQLite:
    // both backends give the same page for the same rows.
    testing::TempDir inOrderDir, mixedDir;
    auto mixed = testing::makeTestBackend(GetParam(), mixedDir);
    if (!mixed) return;
    auto inOrder = testing::makeTestBackend(BackendKind::SQLite, inOrderDir);
    const auto inOrderLocation = inOrder->createDatabase();
    const auto mixedLocation = mixed->createDatabase();

    // The same March in both folders, in time order in the first, shuffled in the second.
    // Both folders' names have the same length: rejects show their file's path.
    const auto march = inOrderDir / "logs-03";
    const auto shuffled = mixedDir / "logs-03";
    generate(march, 3, 7);
    fs::copy(march, shuffled);
    unsigned seed = 1;
    for (const auto& entry : fs::directory_iterator(shuffled))
        testing::shuffleLines(entry.path(), seed++);
    // A March request that came with April's logs: stored by April's import, after it.
    const std::string lateLine = firstLine(march / "PA_M_03.LOG");
    append(march / "PA_M_03.LOG", lateLine);
    generate(mixedDir / "logs-02", 2, 8);
    generate(mixedDir / "logs-04", 4, 9);
    for (const auto& entry : fs::directory_iterator(mixedDir / "logs-04"))
        testing::shuffleLines(entry.path(), seed++);
    append(mixedDir / "logs-04" / "PA_M_04.LOG", lateLine);

    testing::importLogs(march, inOrderLocation, 3, 2004);
    testing::importLogs(mixedDir / "logs-02", mixedLocation, 2, 2004);
    testing::importLogs(shuffled, mixedLocation, 3, 2004);
    testing::importLogs(mixedDir / "logs-04", mixedLocation, 4, 2004);

    const auto page = pageOfTheRows(inOrderLocation);
    EXPECT_EQ(pageOfTheRows(mixedLocation), page);
    // The sums April's page takes of March find the same rows, the late one too.
    auto database = db::openQueryDatabase(mixedLocation);
    ASSERT_TRUE(database) << database.error();
    const auto april = report::collectMonth(**database, 4, 2004);
    ASSERT_TRUE(april.previous);
    EXPECT_EQ(april.previous->figures, report::collectMonth(**database, 3, 2004).keyFigures());
    // Every access row of March counted, the late one too.
    const auto stored = inOrder->query(
        "SELECT count(*) FROM proxy_access WHERE datetime >= '2004-03-01 00:00:00' AND "
        "datetime < '2004-04-01 00:00:00'");
    EXPECT_NE(page.find(fmt::format("id=\"kpi-requests\"><div class=\"v\">{}<",
                                    report::swissNumber(std::stoll(stored.at(0))))),
              std::string::npos);
}

// Counts what a reading hands it; stops the reading at its `stopAt`th access row when set.
class CountingSink : public report::DatedRowSink {
  public:
    explicit CountingSink(std::int64_t stopAt = 0) : m_stopAt(stopAt) {}

    void access(const report::AccessRow& row) override {
        if (++accessRows == m_stopAt) throw std::runtime_error("stopped");
        bytes += row.size;
        namesMatch = namesMatch && (m_userTexts.empty() || row.user == m_userTexts[row.userNumber]);
    }
    void userEvent(const report::UserEventRow&) override { ++userEvents; }
    void connection(const report::ConnectionRow&) override { ++connections; }
    void error(const report::ErrorRow&) override { ++errors; }
    void readingDone(const report::DatedNames& names) override {
        ++readingsDone;
        userNames.assign(names.users.names().begin(), names.users.names().end());
    }

    // The user's name the rows of each number carry, learnt before the reading.
    void expectUsers(std::vector<std::string> byNumber) { m_userTexts = std::move(byNumber); }

    std::int64_t accessRows = 0, bytes = 0, userEvents = 0, connections = 0, errors = 0;
    std::vector<std::string> userNames;  // by number
    int readingsDone = 0;
    bool namesMatch = true;

  private:
    std::int64_t m_stopAt;
    std::vector<std::string> m_userTexts;
};

// More access rows than two blocks of the copies beside hold and, on PostgreSQL, than two of
// its batches, so that a reading stopped in the middle leaves the next batch asked for.
class ReadDatedRowsTest : public ::testing::TestWithParam<BackendKind> {
  protected:
    void SetUp() override {
        m_backend = testing::makeTestBackend(GetParam(), m_dir);
        if (!m_backend) GTEST_SKIP();
        m_location = m_backend->createDatabase();
        testing::importGeneratedMonth(m_dir, m_location, 3, 2004, onServer() ? 40000 : 15000);
    }

    bool onServer() const { return GetParam() == BackendKind::PostgreSQL; }
    // A row in the middle of the month's access rows: in the second of the server's batches.
    std::int64_t middleRow() const { return onServer() ? 15000 : 5000; }

    std::int64_t stored(const std::string& sql) {
        return std::stoll(m_backend
                              ->query(sql + " WHERE datetime >= '2004-03-01 00:00:00' AND "
                                            "datetime < '2004-04-01 00:00:00'")
                              .at(0));
    }

    testing::TempDir m_dir;
    std::unique_ptr<testing::TestBackend> m_backend;
    std::string m_location;
};

INSTANTIATE_TEST_SUITE_P(Backends, ReadDatedRowsTest, ::testing::ValuesIn(testing::kAllBackends),
                         [](const auto& row) { return testing::backendName(row.param); });

TEST_P(ReadDatedRowsTest, EverySinkGetsEveryRowOfTheSpanOnItsThreadOrBeside) {
    auto database = db::openQueryDatabase(m_location);
    ASSERT_TRUE(database) << database.error();
    const auto march = report::monthSpan(3, 2004);
    CountingSink alone;
    report::DatedRowSink* const aloneSinks[] = {&alone};
    report::readDatedRows(**database, march.from, march.to, aloneSinks);
    EXPECT_EQ(alone.accessRows, stored("SELECT count(*) FROM proxy_access"));
    EXPECT_EQ(alone.bytes, stored("SELECT sum(size) FROM proxy_access"));
    EXPECT_EQ(alone.userEvents, stored("SELECT count(*) FROM proxy_user"));
    EXPECT_EQ(alone.connections, stored("SELECT count(*) FROM proxy_connection"));
    EXPECT_EQ(alone.errors, stored("SELECT count(*) FROM proxy_error"));
    EXPECT_GT(alone.accessRows, onServer() ? 20000 : 2 * 4096);

    // The copies of the rows beside carry the same numbers for the same names.
    CountingSink here, beside;
    beside.expectUsers(alone.userNames);
    report::DatedRowSink* const hereSinks[] = {&here};
    report::DatedRowSink* const besideSinks[] = {&beside};
    report::readDatedRows(**database, march.from, march.to, hereSinks, besideSinks);
    for (const auto* sink : {&here, &beside}) {
        EXPECT_EQ(sink->accessRows, alone.accessRows);
        EXPECT_EQ(sink->bytes, alone.bytes);
        EXPECT_EQ(sink->userEvents, alone.userEvents);
        EXPECT_EQ(sink->connections, alone.connections);
        EXPECT_EQ(sink->errors, alone.errors);
        EXPECT_EQ(sink->readingsDone, 1);
        EXPECT_EQ(sink->userNames, alone.userNames);
    }
    EXPECT_TRUE(beside.namesMatch);
}

TEST_P(ReadDatedRowsTest, ASinkThatStopsTheReadingLeavesTheConnectionToReadAgain) {
    auto database = db::openQueryDatabase(m_location);
    ASSERT_TRUE(database) << database.error();
    const auto march = report::monthSpan(3, 2004);
    for (const bool besideIt : {false, true}) {
        SCOPED_TRACE(besideIt ? "beside" : "here");
        CountingSink stopping(middleRow()), other;
        report::DatedRowSink* const stoppingSinks[] = {&stopping};
        report::DatedRowSink* const otherSinks[] = {&other};
        EXPECT_THROW(besideIt ? report::readDatedRows(**database, march.from, march.to, otherSinks,
                                                      stoppingSinks)
                              : report::readDatedRows(**database, march.from, march.to,
                                                      stoppingSinks, otherSinks),
                     std::runtime_error);
        EXPECT_EQ(stopping.readingsDone, 0);
        CountingSink again;
        report::DatedRowSink* const againSinks[] = {&again};
        report::readDatedRows(**database, march.from, march.to, againSinks);
        EXPECT_EQ(again.accessRows, stored("SELECT count(*) FROM proxy_access"));
        EXPECT_EQ(again.readingsDone, 1);
    }
}

// Thousands of users, hosts and sites: each name keeps the number it got first while the table
// grows, the empty name (a request without a user) is a name of its own, and the names come
// back by number.
TEST(NameNumbersTest, EachNameKeepsItsFirstNumberAsTheTableGrows) {
    report::NameNumbers numbers;
    const auto name = [](std::uint32_t i) { return fmt::format("user{}", i); };
    constexpr std::uint32_t kNames = 20000;
    for (std::uint32_t i = 0; i < kNames; ++i) ASSERT_EQ(numbers.number(name(i)), i);
    EXPECT_EQ(numbers.number(""), kNames);
    for (std::uint32_t i = 0; i < kNames; i += 997) EXPECT_EQ(numbers.number(name(i)), i);
    EXPECT_EQ(numbers.number(""), kNames);
    ASSERT_EQ(numbers.names().size(), kNames + 1);
    EXPECT_EQ(numbers.names()[12345], name(12345));
}

}  // namespace
}  // namespace vqrlog
