// A folder's users are read on a second connection beside the first: it must read the very
// rows the first reads, whatever is committed meanwhile, and the pages must be those one
// connection alone writes.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "db/query.h"
#include "db/schema.h"
#include "db/tables.h"
#include "report/dated_rows.h"
#include "report/report_commands.h"
#include "report/report_fixture.h"
#include "support/test_support.h"

namespace vqrlog {
namespace {

using testing::BackendKind;
namespace fs = std::filesystem;

class ReadBesideTest : public testing::FixtureMonthTest {
  protected:
    static std::int64_t accessRows(db::QueryDatabase& database) {
        std::int64_t rows = -1;
        database.forEachRow("SELECT count(*) FROM proxy_access", {},
                            [&](const db::Row& row) { rows = row.integer(0); });
        return rows;
    }

    std::unique_ptr<db::QueryDatabase> open() const {
        auto opened = db::openQueryDatabase(m_location);
        if (!opened) throw std::runtime_error(opened.error());
        return std::move(opened).value();
    }

    // Every file of the folder the year's report writes, by its path in the folder.
    std::map<std::string, std::string> yearFolder(const fs::path& folder) const {
        report::ReportRequest request;
        request.db = m_location;
        request.year = testing::kFixtureYear;
        request.outDir = folder.string();
        std::FILE* devNull = std::fopen("/dev/null", "w");
        const int status = report::writeReport(request, {devNull, devNull});
        std::fclose(devNull);
        EXPECT_EQ(status, 0);
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                files[fs::relative(entry.path(), folder).string()] =
                    testing::fileBytes(entry.path());
        return files;
    }
};

INSTANTIATE_TEST_SUITE_P(Backends, ReadBesideTest, ::testing::ValuesIn(testing::kAllBackends),
                         [](const auto& row) { return testing::backendName(row.param); });

TEST_P(ReadBesideTest, TheSecondConnectionReadsTheFirstsRowsWhateverIsCommittedMeanwhile) {
    if (!m_backend) return;
    const auto first = open();
    const std::int64_t before = accessRows(*first);
    ASSERT_GT(before, 10);
    const auto beside = first->alongside();
    ASSERT_TRUE(beside);
    EXPECT_EQ(accessRows(*beside), before);
    if (GetParam() != BackendKind::PostgreSQL) return;  // SQLite's writer waits for the readers
    m_backend->exec("DELETE FROM proxy_access WHERE \"status\" = 200");
    EXPECT_LT(accessRows(*open()), before);
    EXPECT_EQ(accessRows(*first), before);
    EXPECT_EQ(accessRows(*beside), before);
}

TEST_P(ReadBesideTest, MonthsHoldingRowsAreFoundByTheIndexesOrNotAtAll) {
    if (!m_backend) return;
    testing::importGeneratedMonth(m_dir, m_location, 5, testing::kFixtureYear, 400);
    EXPECT_EQ(report::monthsHoldingRows(*open(), testing::kFixtureYear),
              (std::vector<int>{testing::kFixtureMonth, 5}));
    EXPECT_EQ(report::monthsHoldingRows(*open(), testing::kFixtureYear + 1), std::vector<int>{});
    // Without one table's date-time index each look could read the table whole.
    for (const auto& index : db::indexesOf(db::tableOf(LogKind::PE)))
        if (index.column == "datetime") m_backend->exec(fmt::format("DROP INDEX {}", index.name));
    EXPECT_EQ(report::monthsHoldingRows(*open(), testing::kFixtureYear), std::nullopt);
}

// A journal written ahead lets a writer commit beside the readers: there no second connection
// is made, and the folder is written on one alone, the same as on two.
TEST_P(ReadBesideTest, OneConnectionAloneWritesTheSameFolder) {
    if (!m_backend || GetParam() != BackendKind::SQLite) return;
    testing::importGeneratedMonth(m_dir, m_location, 5, testing::kFixtureYear, 400);
    const auto onTwo = yearFolder(m_dir / "two");
    m_backend->exec("PRAGMA journal_mode = WAL");
    EXPECT_FALSE(open()->alongside());
    const auto onOne = yearFolder(m_dir / "one");
    ASSERT_GT(onTwo.size(), 3u);
    EXPECT_EQ(onOne, onTwo);
}

}  // namespace
}  // namespace vqrlog
