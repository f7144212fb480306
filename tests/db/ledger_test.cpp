// The import ledger on both backends, read back over the test's own connection: a database
// made before it gets it, runs are recorded and read back field by field, and a run is taken
// out with its rows and nothing else.

#include "db/ledger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "db/schema.h"
#include "db/tables.h"
#include "support/backend_database_test.h"

namespace vqrlog::db {
namespace {

// The name of the index of `table`'s indexedColumn.
std::string indexName(const TableDef& table) {
    return indexesOf(table).front().name;
}

using testing::BackendKind;

ImportEntry importEntry(std::int64_t id, int month, int year) {
    ImportEntry entry;
    entry.id = id;
    entry.month = month;
    entry.year = year;
    entry.started = "1998-04-02 08:00:00";
    entry.finished = "1998-04-02 08:05:30";
    entry.program = "vqrlog-import";
    entry.version = "1.2.3";
    entry.login = "meier";
    return entry;
}

FileRead importFile(std::string path, LogKind kind, std::string sha256) {
    FileRead entry;
    entry.path = std::move(path);
    entry.kind = kind;
    entry.sha256 = std::move(sha256);
    entry.modified = {1998, 4, 1, 0, 15, 0};
    return entry;
}

class LedgerTest : public testing::BackendDatabaseTest {
  protected:
    void record(const ImportEntry& entry, std::vector<FileRead> files = {}) {
        ImportTransaction transaction(*m_database);
        recordImport(*m_database, entry, files);
        transaction.commit();
    }
    // Of runs 1 to 2001, all but run 1000 and the last: two statements' worth of runs, with the
    // seam between them.
    void removeAllRunsButTheThousandthAndTheLast() {
        std::vector<std::int64_t> going;
        for (std::int64_t id = 1; id < 2001; ++id)
            if (id != 1000) going.push_back(id);
        ImportTransaction transaction(*m_database);
        removeImports(*m_database, going);
        transaction.commit();
    }
    void upgrade() {
        ImportTransaction transaction(*m_database);
        addLedger(*m_database);
        transaction.commit();
    }
    // The database as a version before the ledger made it.
    void dropLedger() {
        m_backend->exec("DROP TABLE proxy_import_file");
        m_backend->exec("DROP TABLE proxy_import");
        for (const auto& table : importTables()) {
            m_backend->exec("DROP INDEX " + importIdIndexName(table));
            m_backend->exec("ALTER TABLE " + std::string(table.name) + " DROP COLUMN import_id");
        }
    }
    bool hasIndexNamed(const std::string& name) {
        const std::string sql =
            GetParam() == BackendKind::SQLite
                ? "SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name = '" + name +
                      "'"
                : "SELECT count(*) FROM pg_indexes WHERE indexname = '" + name +
                      "' AND schemaname = current_schema()";
        return query(sql) == std::vector<std::string>{"1"};
    }
    std::vector<std::string> query(const std::string& sql) { return m_backend->query(sql); }
};

INSTANTIATE_TEST_SUITE_P(Backends, LedgerTest, ::testing::ValuesIn(testing::kAllBackends),
                         [](const auto& row) { return testing::backendName(row.param); });

TEST_P(LedgerTest, AddLedgerGivesADatabaseMadeBeforeItTheLedgerAndKeepsItsRows) {
    if (!m_database) return;
    dropLedger();
    m_backend->exec("INSERT INTO proxy_access (host) VALUES ('old')");
    ASSERT_FALSE(hasLedger(*m_database));

    upgrade();
    EXPECT_TRUE(hasLedger(*m_database));
    for (const auto& table : importTables())
        EXPECT_EQ(query("SELECT count(import_id) FROM " + std::string(table.name)),
                  (std::vector<std::string>{"0"}))
            << table.name;
    EXPECT_EQ(query("SELECT host, import_id FROM proxy_access"),
              (std::vector<std::string>{"old|NULL"}));
    for (const auto& table : importTables())
        EXPECT_TRUE(hasIndexNamed(importIdIndexName(table))) << table.name;

    // A database that has it all is left as it is.
    record(importEntry(1, 3, 1998));
    upgrade();
    EXPECT_EQ(importsOf(*m_database).size(), 1u);
}

// A ledger made before the import_id index: the first import that writes the ledger adds it.
TEST_P(LedgerTest, AddLedgerIndexesTheImportIdOfALedgerMadeWithoutTheIndex) {
    if (!m_database) return;
    for (const auto& table : importTables())
        m_backend->exec("DROP INDEX " + importIdIndexName(table));
    record(importEntry(1, 3, 1998));

    upgrade();
    for (const auto& table : importTables())
        EXPECT_TRUE(hasIndexNamed(importIdIndexName(table))) << table.name;
    EXPECT_EQ(importsOf(*m_database).size(), 1u);
}

// Each kind's table has an index of its date-time, which the report finds a month's rows by: a
// new database has them, and the first import into one made before them adds them.
TEST_P(LedgerTest, AddLedgerIndexesTheDateTimeOfATableMadeWithoutThatIndex) {
    if (!m_database) return;
    for (const auto kind : {LogKind::PA, LogKind::PU, LogKind::PC, LogKind::PE}) {
        const TableDef& table = tableOf(kind);
        ASSERT_EQ(table.indexedColumn, "datetime") << table.name;
        EXPECT_TRUE(hasIndexNamed(indexName(table))) << table.name;
        m_backend->exec("DROP INDEX " + indexName(table));
        m_backend->exec("INSERT INTO " + std::string(table.name) +
                        " (datetime) VALUES ('1998-03-10 10:00:00')");
    }
    record(importEntry(1, 3, 1998));

    upgrade();
    for (const auto kind : {LogKind::PA, LogKind::PU, LogKind::PC, LogKind::PE}) {
        EXPECT_TRUE(hasIndexNamed(indexName(tableOf(kind)))) << tableOf(kind).name;
        EXPECT_EQ(m_backend->countRows(tableOf(kind).name), 1);
    }
    EXPECT_EQ(importsOf(*m_database).size(), 1u);
}

// Each kind's count may be missing, as in a ledger made before the kind was known.
TEST_P(LedgerTest, AddLedgerAddsTheCountOfAKindTheLedgerLacks) {
    if (!m_database) return;
    for (const auto& kind : kLogKinds) {
        SCOPED_TRACE(kind.code);
        const std::int64_t id = nextImportId(*m_database);
        m_backend->exec("ALTER TABLE proxy_import DROP COLUMN " + std::string(kind.ledgerColumn));
        m_backend->exec("INSERT INTO proxy_import (id, month, year) VALUES (" + std::to_string(id) +
                        ", 3, 1998)");
        upgrade();

        ImportEntry entry = importEntry(id + 1, 4, 1998);
        entry.rows[indexOf(kind.kind)] = 5;
        record(entry);
        EXPECT_EQ(query("SELECT " + std::string(kind.ledgerColumn) +
                        " FROM proxy_import WHERE id >= " + std::to_string(id) + " ORDER BY id"),
                  (std::vector<std::string>{"NULL", "5"}));
        const auto runs = importsOf(*m_database, 3, 1998);
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs.back().rows[indexOf(kind.kind)], 0);  // NULL reads as none
    }
}

// The id follows the highest one, not the number of runs: ids of removed runs are not reused
// while a later run holds a higher one.
TEST_P(LedgerTest, NextImportIdFollowsTheHighestId) {
    if (!m_database) return;
    EXPECT_EQ(nextImportId(*m_database), 1);
    record(importEntry(7, 3, 1998));
    EXPECT_EQ(nextImportId(*m_database), 8);
}

TEST_P(LedgerTest, RecordedRunsAndTheirFilesReadBackAsWritten) {
    if (!m_database) return;
    ImportEntry april = importEntry(1, 4, 1998);
    for (std::size_t kind = 0; kind < kLogKindCount; ++kind)
        april.rows[kind] = static_cast<std::int64_t>(10 * (kind + 1));
    april.rejected = 3;
    FileRead access = importFile("/logs/PA_M_04.LOG", LogKind::PA, std::string(64, 'a'));
    access.size = 4096;
    access.rows = 10;
    access.rejects = 2;
    access.first = DateTime{1998, 4, 1, 0, 0, 1};
    access.last = DateTime{1998, 4, 30, 23, 59, 59};
    // A file without dated rows has no first and last date-time.
    const FileRead errors = importFile("/logs/PE_M_04.LOG", LogKind::PE, std::string(64, 'e'));
    record(april, {access, errors});
    // Recorded later, but of earlier months.
    record(importEntry(2, 3, 1998));
    record(importEntry(3, 12, 1997));

    const auto all = importsOf(*m_database);
    std::vector<std::int64_t> ids;
    for (const auto& entry : all) ids.push_back(entry.id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{3, 2, 1}));

    const auto read = importsOf(*m_database, 4, 1998);
    ASSERT_EQ(read.size(), 1u);
    const ImportEntry& entry = read[0];
    EXPECT_EQ(entry.id, 1);
    EXPECT_EQ(entry.month, 4);
    EXPECT_EQ(entry.year, 1998);
    EXPECT_EQ(entry.started, april.started);
    EXPECT_EQ(entry.finished, april.finished);
    EXPECT_EQ(entry.program, april.program);
    EXPECT_EQ(entry.version, april.version);
    EXPECT_EQ(entry.login, april.login);
    EXPECT_EQ(entry.rows, april.rows);
    EXPECT_EQ(entry.rejected, 3);
    EXPECT_EQ(entry.files, 2);
    EXPECT_TRUE(ledgerHoldsMonth(*m_database, 4, 1998));
    EXPECT_FALSE(ledgerHoldsMonth(*m_database, 4, 1999));
    EXPECT_TRUE(importsOf(*m_database, 5, 1998).empty());

    auto files = filesOf(*m_database, 1);
    std::sort(files.begin(), files.end(),
              [](const LedgerFile& a, const LedgerFile& b) { return a.path < b.path; });
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].path, "/logs/PA_M_04.LOG");
    EXPECT_EQ(files[0].kind, "PA");
    EXPECT_EQ(files[0].size, 4096);
    EXPECT_EQ(files[0].modified, "1998-04-01 00:15:00");
    EXPECT_EQ(files[0].sha256, std::string(64, 'a'));
    EXPECT_EQ(files[0].rows, 10);
    EXPECT_EQ(files[0].rejects, 2);
    EXPECT_EQ(files[0].firstDateTime, "1998-04-01 00:00:01");
    EXPECT_EQ(files[0].lastDateTime, "1998-04-30 23:59:59");
    EXPECT_EQ(files[1].kind, "PE");
    EXPECT_EQ(files[1].firstDateTime, "");
    EXPECT_EQ(files[1].lastDateTime, "");
    EXPECT_TRUE(filesOf(*m_database, 2).empty());
}

// Each field of a file goes to its own column and comes back from it: a distinct value in
// every one, what an update noted of the file included. A ledger made before runs read parts
// of files lacks those columns, and reads as a whole file read to its end, with no hash state
// or windows to go on from.
TEST_P(LedgerTest, EveryFieldOfAFileReadsBackFromItsOwnColumn) {
    if (!m_database) return;
    FileRead file = importFile("/logs/PC_M_04.LOG", LogKind::PC, std::string(64, 'f'));
    file.size = 101;
    file.rows = 102;
    file.rejects = 103;
    file.readFrom = 104;
    file.fileSize = 105;
    file.lines = 106;
    file.first = DateTime{1998, 4, 2, 1, 2, 3};
    file.last = DateTime{1998, 4, 29, 4, 5, 6};
    file.checkpoint = "state";
    file.headSha256 = std::string(64, 'b');
    file.tailSha256 = std::string(64, 'e');
    record(importEntry(7, 4, 1998), {file});
    {
        ImportTransaction transaction(*m_database);
        recordSeen(*m_database, 7, file.path, 107, {1998, 5, 1, 7, 8, 9});
        transaction.commit();
    }

    auto files = filesOf(*m_database, 7);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].path, file.path);
    EXPECT_EQ(files[0].kind, "PC");
    EXPECT_EQ(files[0].size, 101);
    EXPECT_EQ(files[0].modified, "1998-04-01 00:15:00");
    EXPECT_EQ(files[0].sha256, file.sha256);
    EXPECT_EQ(files[0].rows, 102);
    EXPECT_EQ(files[0].rejects, 103);
    EXPECT_EQ(files[0].firstDateTime, "1998-04-02 01:02:03");
    EXPECT_EQ(files[0].lastDateTime, "1998-04-29 04:05:06");
    EXPECT_EQ(files[0].readFrom, 104);
    EXPECT_EQ(files[0].fileSize, 105);
    EXPECT_EQ(files[0].lines, 106);
    EXPECT_EQ(files[0].seenSize, 107);
    EXPECT_EQ(files[0].seenModified, "1998-05-01 07:08:09");
    EXPECT_EQ(files[0].sha256State, "state");
    EXPECT_EQ(files[0].headSha256, file.headSha256);
    EXPECT_EQ(files[0].tailSha256, file.tailSha256);
    EXPECT_EQ(files[0].importId, 7);
    EXPECT_EQ(files[0].importFinished, "1998-04-02 08:05:30");

    for (const char* column : {"read_from", "file_size", "lines", "seen_size", "seen_modified",
                               "sha256_state", "head_sha256", "tail_sha256"})
        m_backend->exec(std::string("ALTER TABLE proxy_import_file DROP COLUMN ") + column);
    files = filesOf(*m_database, 7);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].sha256, file.sha256);
    EXPECT_EQ(files[0].readFrom, 0);
    EXPECT_EQ(files[0].fileSize, 101);
    EXPECT_EQ(files[0].lines, std::nullopt);
    EXPECT_EQ(files[0].seenSize, std::nullopt);
    EXPECT_EQ(files[0].seenModified, "");
    EXPECT_EQ(files[0].sha256State, "");
    EXPECT_EQ(files[0].headSha256, "");
    EXPECT_EQ(files[0].tailSha256, "");
}

TEST_P(LedgerTest, FindImportedFileGivesTheFirstRunThatReadTheBytes) {
    if (!m_database) return;
    const std::string hash(64, 'c');
    record(importEntry(1, 3, 1998), {importFile("/logs/PA980301.LOG", LogKind::PA, hash)});
    record(importEntry(2, 4, 1998), {importFile("/copy/PA980401.LOG", LogKind::PA, hash)});

    const auto found = findImportedFile(*m_database, hash);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, "/logs/PA980301.LOG");
    EXPECT_EQ(found->month, 3);
    EXPECT_EQ(found->year, 1998);
    EXPECT_FALSE(findImportedFile(*m_database, std::string(64, 'd')));
}

// Access rows that carry no run, by month, oldest first: the year sorts before the month.
TEST_P(LedgerTest, MonthsBeforeLedgerCountsAccessRowsWithoutARun) {
    if (!m_database) return;
    const auto accessRow = [&](const std::string& dateTime, const std::string& importId) {
        m_backend->exec("INSERT INTO proxy_access (host, datetime, import_id) VALUES ('pc', '" +
                        dateTime + "', " + importId + ")");
    };
    record(importEntry(1, 3, 1998));
    accessRow("1999-01-10 10:00:00", "NULL");
    accessRow("1998-12-01 00:00:00", "NULL");
    accessRow("1998-12-31 23:59:59", "NULL");
    accessRow("1899-12-30 00:00:00", "NULL");  // the zero date-time: a month name not read
    accessRow("1998-03-10 10:00:00", "1");     // stored by a run

    const auto months = monthsBeforeLedger(*m_database);
    ASSERT_EQ(months.size(), 2u);
    EXPECT_EQ(std::tie(months[0].month, months[0].year, months[0].accessRows),
              std::make_tuple(12, 1998, std::int64_t{2}));
    EXPECT_EQ(std::tie(months[1].month, months[1].year, months[1].accessRows),
              std::make_tuple(1, 1999, std::int64_t{1}));

    // Without the ledger, every access row is one no run stored.
    dropLedger();
    EXPECT_EQ(monthsBeforeLedger(*m_database).size(), 3u);
}

TEST_P(LedgerTest, RemoveImportTakesOutExactlyOneRunsRowsInEveryTable) {
    if (!m_database) return;
    record(importEntry(1, 3, 1998),
           {importFile("/logs/PA_M_03.LOG", LogKind::PA, std::string(64, 'a'))});
    record(importEntry(2, 4, 1998),
           {importFile("/logs/PA_M_04.LOG", LogKind::PA, std::string(64, 'b'))});
    for (const auto& table : importTables())
        for (const char* importId : {"1", "1", "2", "NULL"})
            m_backend->exec("INSERT INTO " + std::string(table.name) + " (import_id) VALUES (" +
                            importId + ")");

    {
        ImportTransaction transaction(*m_database);
        removeImport(*m_database, 1);
        transaction.commit();
    }
    for (const auto& table : importTables())
        EXPECT_EQ(
            query("SELECT coalesce(import_id, 0) FROM " + std::string(table.name) + " ORDER BY 1"),
            (std::vector<std::string>{"0", "2"}))
            << table.name;
    EXPECT_EQ(query("SELECT id FROM proxy_import"), (std::vector<std::string>{"2"}));
    EXPECT_EQ(query("SELECT import_id, path FROM proxy_import_file"),
              (std::vector<std::string>{"2|/logs/PA_M_04.LOG"}));
}

// A retention lets go of hundreds of runs at once: they go a thousand to a statement, none of
// them left out at the seams and no other run touched.
TEST_P(LedgerTest, RemoveImportsTakesOutEveryRunGivenAndNoOther) {
    if (!m_database) return;
    // Runs 1 to 2001, each with one row in every import table and one file.
    const std::string runs =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2001) ";
    m_backend->exec(runs + "INSERT INTO proxy_import (id, month, year) SELECT i, 3, 1998 FROM n");
    m_backend->exec(runs + "INSERT INTO proxy_import_file (import_id, path) SELECT i, 'f' FROM n");
    for (const auto& table : importTables())
        m_backend->exec(runs + "INSERT INTO " + std::string(table.name) +
                        " (import_id) SELECT i FROM n");
    // All but run 1000 and the last.
    removeAllRunsButTheThousandthAndTheLast();
    const std::vector<std::string> left = {"1000", "2001"};
    for (const auto& table : importTables())
        EXPECT_EQ(query("SELECT import_id FROM " + std::string(table.name) + " ORDER BY 1"), left)
            << table.name;
    EXPECT_EQ(query("SELECT id FROM proxy_import ORDER BY 1"), left);
    EXPECT_EQ(query("SELECT import_id FROM proxy_import_file ORDER BY 1"), left);
}

// Each kind's rows are found within their runs' files' spans, a thousand runs to a statement:
// 2001 runs whose spans all overlap are taken out with none left at the seams, and the rows of
// the same date-times that another run or none stored stay.
TEST_P(LedgerTest, RemoveImportsFindsTheRowsOfManyRunsWithinTheSpansOfTheirFiles) {
    if (!m_database) return;
    const bool sqlite = GetParam() == BackendKind::SQLite;
    const auto dateTime = [&](const std::string& text) {
        return sqlite ? "'" + text + "'" : "TIMESTAMP '" + text + "'";
    };
    const std::string runs =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2001) ";
    m_backend->exec(runs + "INSERT INTO proxy_import (id, month, year) SELECT i, 3, 1998 FROM n");
    for (const auto& kind : kLogKinds) {
        m_backend->exec(runs +
                        "INSERT INTO proxy_import_file (import_id, path, kind, first_datetime,"
                        " last_datetime) SELECT i, 'f', '" +
                        std::string(kind.code) + "', " + dateTime("1998-03-01 10:00:00") + ", " +
                        dateTime("1998-03-01 11:00:00") + " FROM n");
        const std::string table(tableOf(kind.kind).name);
        m_backend->exec(runs + "INSERT INTO " + table + " (datetime, import_id) SELECT " +
                        dateTime("1998-03-01 10:30:00") + ", i FROM n");
        m_backend->exec("INSERT INTO " + table + " (datetime) VALUES (" +
                        dateTime("1998-03-01 10:30:00") + ")");
    }
    removeAllRunsButTheThousandthAndTheLast();
    for (const auto& kind : kLogKinds)
        EXPECT_EQ(query("SELECT coalesce(import_id, 0) FROM " +
                        std::string(tableOf(kind.kind).name) + " ORDER BY 1"),
                  (std::vector<std::string>{"0", "1000", "2001"}))
            << tableOf(kind.kind).name;
    EXPECT_EQ(query("SELECT DISTINCT import_id FROM proxy_import_file ORDER BY 1"),
              (std::vector<std::string>{"1000", "2001"}));
}

}  // namespace
}  // namespace vqrlog::db
