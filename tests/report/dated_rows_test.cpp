// The month's rows found the same way whatever order they were stored in, on both backends:
// the page of a month stored in time order, out of it, and among other months is the same.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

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

}  // namespace
}  // namespace vqrlog
