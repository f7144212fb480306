// A month of the ledger read as one, on both backends: its runs summed, and each file once,
// a log that grew between runs with what its reads hold together.

#include "db/ledger_month.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/backend_database_test.h"

namespace vqrlog::db {
namespace {

using testing::BackendKind;

// The version carries the id, so run 3 has "1.3" and a test can tell which run a summary took it
// from. Row counts and rejects are left for the caller to set.
ImportEntry run(std::int64_t id, int month, std::string started, std::string finished,
                std::string login) {
    ImportEntry entry;
    entry.id = id;
    entry.month = month;
    entry.year = 1998;
    entry.started = std::move(started);
    entry.finished = std::move(finished);
    entry.program = "vqrlog-import";
    entry.version = "1." + std::to_string(id);
    entry.login = std::move(login);
    return entry;
}

// One run's read of one file, covering the bytes from `from` up to `to`. A read without dated rows
// leaves `first` and `last` empty.
struct Read {
    std::string path;
    std::int64_t from, to;  // bytes
    std::int64_t rows, rejects;
    std::optional<DateTime> first, last;
    char hash;
};

// Size and file size are both `to`, so each read reaches the end the file had at that time. The
// hash character is repeated to the 64 digits of a SHA-256: 'c' stands for the read whose hash is
// 64 times c.
FileRead fileEntry(const Read& read) {
    FileRead entry;
    entry.path = read.path;
    entry.kind = LogKind::PA;
    entry.readFrom = read.from;
    entry.size = read.to;
    entry.fileSize = read.to;
    entry.rows = read.rows;
    entry.rejects = read.rejects;
    entry.first = read.first;
    entry.last = read.last;
    entry.sha256 = std::string(64, read.hash);
    entry.modified = {1998, 3, 20, 12, 0, 0};
    return entry;
}

class LedgerMonthTest : public testing::BackendDatabaseTest {
  protected:
    // Stores one run and its files in a single transaction; each call adds one run to the ledger.
    void record(const ImportEntry& entry, const std::vector<Read>& reads) {
        std::vector<FileRead> files;
        for (const auto& read : reads) files.push_back(fileEntry(read));
        ImportTransaction transaction(*m_database);
        recordImport(*m_database, entry, files);
        transaction.commit();
    }
};

INSTANTIATE_TEST_SUITE_P(Backends, LedgerMonthTest, ::testing::ValuesIn(testing::kAllBackends),
                         [](const auto& row) { return testing::backendName(row.param); });

// Two runs of March with one of April between them: March must add up its own two and leave
// April's out.
TEST_P(LedgerMonthTest, SumsTheRunsOfAMonthAndGivesEachFileOnceWithItsLatestRead) {
    if (!m_database) return;
    ImportEntry first = run(1, 3, "1998-03-20 12:00:00", "1998-03-20 12:00:05", "meier");
    first.rows = {2, 1, 0, 1};
    first.rejected = 1;
    record(first, {{"/logs/PA_M_03.LOG", 0, 100, 2, 0, DateTime{1998, 3, 2, 8, 0, 0},
                    DateTime{1998, 3, 10, 9, 0, 0}, 'a'},
                   {"/logs/PU980302.LOG", 0, 40, 1, 1, DateTime{1998, 3, 2, 10, 0, 0},
                    DateTime{1998, 3, 2, 10, 0, 0}, 'u'}});
    record(run(2, 4, "1998-04-20 12:00:00", "1998-04-20 12:00:01", "meier"),
           {{"/logs/PA_M_04.LOG", 0, 10, 1, 0, {}, {}, 'b'}});
    // The month's access log grew, out of time order, and the user log by a line that fits no
    // layout: a read without dated rows.
    ImportEntry second = run(3, 3, "1998-03-20 14:00:00", "1998-03-20 14:00:02", "root");
    // Added to the first run's {2, 1, 0, 1}, this makes the {5, 1, 0, 1} expected below; the
    // rejects make 1 + 1 = 2.
    second.rows = {3, 0, 0, 0};
    second.rejected = 1;
    // Both reads begin where the first run's ended, at byte 100 and byte 40, so each file's two
    // reads join without a gap.
    record(second, {{"/logs/PA_M_03.LOG", 100, 180, 3, 0, DateTime{1998, 3, 1, 7, 0, 0},
                     DateTime{1998, 3, 9, 9, 0, 0}, 'c'},
                    {"/logs/PU980302.LOG", 40, 60, 0, 1, {}, {}, 'v'}});

    const auto march = ledgerMonth(*m_database, 3, 1998);
    ASSERT_TRUE(march);
    EXPECT_EQ(march->runs, 2);
    // The start comes from the earliest run and the finish from the latest, while login and
    // version are those of run 3 alone.
    EXPECT_EQ(march->firstStarted, "1998-03-20 12:00:00");
    EXPECT_EQ(march->lastFinished, "1998-03-20 14:00:02");
    EXPECT_EQ(march->login, "root");
    EXPECT_EQ(march->version, "1.3");
    EXPECT_EQ(march->rows, (std::array<std::int64_t, kLogKindCount>{5, 1, 0, 1}));
    EXPECT_EQ(march->rejected, 2);
    ASSERT_EQ(march->files.size(), 2u);
    const LedgerFile& access = march->files[0];
    EXPECT_EQ(access.path, "/logs/PA_M_03.LOG");
    // The joined file spans 0 to 180: its start is that of the first read, its size, hash and run
    // those of the latest. Rows are summed, 2 + 3 = 5.
    EXPECT_EQ(access.readFrom, 0);
    EXPECT_EQ(access.size, 180);
    EXPECT_EQ(access.sha256, std::string(64, 'c'));
    EXPECT_EQ(access.rows, 5);
    EXPECT_EQ(access.importId, 3);
    EXPECT_EQ(access.importFinished, "1998-03-20 14:00:02");
    // The earliest and latest date-times are sought over all reads, not taken from the first and
    // last read: 1 March comes from run 3, 10 March from run 1.
    EXPECT_EQ(access.firstDateTime, "1998-03-01 07:00:00");  // of the later read
    EXPECT_EQ(access.lastDateTime, "1998-03-10 09:00:00");   // of the earlier one
    const LedgerFile& users = march->files[1];
    EXPECT_EQ(users.path, "/logs/PU980302.LOG");
    // The second read adds no rows and one reject, giving 1 + 0 and 1 + 1. Having no dates, it
    // must not blank those of the first read.
    EXPECT_EQ(users.rows, 1);
    EXPECT_EQ(users.rejects, 2);
    EXPECT_EQ(users.firstDateTime, "1998-03-02 10:00:00");
    EXPECT_EQ(users.lastDateTime, "1998-03-02 10:00:00");

    // Three runs give two months, oldest first, and each file is counted once within its month.
    const auto all = ledgerMonths(*m_database);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].month, 3);
    EXPECT_EQ(all[0].runs, 2);
    EXPECT_EQ(all[0].files.size(), 2u);
    EXPECT_EQ(all[1].month, 4);
    EXPECT_EQ(all[1].runs, 1);
    EXPECT_EQ(all[1].files.size(), 1u);
    // The year counts as well as the month: March 1999 has no run, so nothing is returned.
    EXPECT_FALSE(ledgerMonth(*m_database, 3, 1999));
}

// With both ledger tables gone, the list must be empty and the single month absent; an exception
// from the missing tables would fail the test.
TEST_P(LedgerMonthTest, ADatabaseWithoutTheLedgerHoldsNoMonthOfIt) {
    if (!m_database) return;
    m_backend->exec("DROP TABLE proxy_import_file");
    m_backend->exec("DROP TABLE proxy_import");
    EXPECT_TRUE(ledgerMonths(*m_database).empty());
    EXPECT_FALSE(ledgerMonth(*m_database, 3, 1998));
}

}  // namespace
}  // namespace vqrlog::db
