#include "db/sqlite_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "db/schema.h"
#include "support/test_support.h"

namespace vqrlog::db {
namespace {

using vqrlog::testing::fileBytes;

TEST(SqliteOpen, RefusesWhatIsNoDatabaseAndCreatesNothing) {
    testing::TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    dir.write("text.db", "this is no database, just text long enough to have a header\n");
    for (const auto& path : {std::string(), (dir / "missing.db").string(),
                             (dir / "folder").string(), (dir / "text.db").string()}) {
        const auto opened = OpenDatabase(path);
        EXPECT_FALSE(opened) << path;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.db"));
}

TEST(SqliteCreate, RefusesAnExistingFile) {
    testing::TempDir dir;
    const auto existing = dir.write("data.db", "keep me");
    EXPECT_FALSE(createDatabase(existing.string()));
    EXPECT_EQ(testing::queryRows(testing::createTestDatabase(dir, "new.db"),
                                 "SELECT count(*) FROM sqlite_schema WHERE type = 'table'"),
              (std::vector<std::string>{"7"}));  // five for the logs, two for the ledger
    std::ifstream in(existing);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "keep me");
}

// A new database gets large pages; one made elsewhere with SQLite's default pages is imported
// into as it is and keeps them.
TEST(SqliteCreate, NewDatabasesHaveLargePagesAndOldOnesKeepTheirs) {
    testing::TempDir dir;
    const auto created = testing::createTestDatabase(dir, "new.db");
    EXPECT_EQ(testing::queryRows(created, "PRAGMA page_size"), (std::vector<std::string>{"65536"}));

    const auto old = (dir / "old.db").string();
    {
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(old.c_str(), &handle), SQLITE_OK);
        std::string schema = "PRAGMA page_size = 4096;";
        for (const auto part : {importTables(), ledgerTables()})
            for (const auto& statement : createStatements(Engine::SQLite, part))
                schema += statement + ";";
        EXPECT_EQ(sqlite3_exec(handle, schema.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(handle);
    }
    auto database = testing::openTestDatabase(old);
    database->beginImport();
    auto rs = database->OpenRecordset(tableOf(LogKind::PE));
    rs->AddNew();
    rs->Fields(1, std::string_view("an error"));
    rs->Update();
    rs->Close();
    database->commit();
    database->Close();
    EXPECT_EQ(testing::queryRows(old, "PRAGMA page_size"), (std::vector<std::string>{"4096"}));
    EXPECT_EQ(testing::queryRows(old, "SELECT error FROM proxy_error"),
              (std::vector<std::string>{"an error"}));
}

#ifndef _WIN32
// While it lives, no file of this process grows beyond `bytes`: a write past them fails (EFBIG,
// SIGXFSZ ignored) as on a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(std::uintmax_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        m_signal = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_before;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        ::signal(SIGXFSZ, m_signal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit m_before{};
    void (*m_signal)(int) = nullptr;
};

// A write the disk refuses (full, or over the limit here) fails the import, and SQLite ends the
// transaction itself. The import leaves the file as it was, its size included, without a
// journal, and writes none of the rows it still held, even once the disk has room again.
TEST(SqliteFailedWrite, LeavesTheFileAsItFoundItWithoutAJournal) {
    testing::TempDir dir;
    const auto path = testing::createTestDatabase(dir);
    const std::string before = fileBytes(path);
    {
        auto database = testing::openTestDatabase(path);
        ImportTransaction transaction(*database);
        auto rs = database->OpenRecordset(tableOf(LogKind::PE));
        {
            const FileSizeLimit limit(before.size());
            // More than the page cache holds: SQLite writes into the file before the commit.
            const std::string text(1000, 'e');
            EXPECT_THROW(
                for (int row = 0; row < 40000; ++row) {
                    rs->AddNew();
                    rs->Fields(0, DateTime{1998, 3, 1, 0, 0, 0});
                    rs->Fields(1, std::string_view(text));
                    rs->Update();
                },
                DatabaseError);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
    EXPECT_EQ(std::filesystem::file_size(path), before.size());
    EXPECT_TRUE(fileBytes(path) == before);  // not EXPECT_EQ: it would print both files
}
#endif

class SqliteDatabaseTest : public ::testing::Test {
  protected:
    SqliteDatabaseTest()
        : m_path(testing::createTestDatabase(m_dir)),
          m_database(testing::openTestDatabase(m_path)) {}

    void appendAccess(const DateTime& when) {
        auto rs = m_database->OpenRecordset(tableOf(LogKind::PA));
        rs->AddNew();
        rs->Fields(0, std::string_view("host"));
        rs->Fields(1, std::string_view(""));
        rs->Fields(2, when);
        rs->Fields(3, std::string_view("http://x/ä'\"; DROP TABLE proxy_user;--"));
        rs->Fields(4, std::string_view("GET"));
        rs->Fields(5, std::string_view("HTTP/1.0"));
        rs->Fields(6, std::int32_t{-2147483647 - 1});
        rs->Fields(7, std::int32_t{2147483647});
        rs->Fields(8, true);
        rs->Update();
        rs->Close();
    }
    std::int64_t guardCount(int year, int month) {
        return m_database
            ->OpenRecordset(AccessPeriod{{year, month, 1, 0, 0, 0}, firstOfNextMonth(year, month)})
            .RecordCount();
    }

    testing::TempDir m_dir;
    std::string m_path;
    std::unique_ptr<Database> m_database;
};

TEST_F(SqliteDatabaseTest, StoresValuesByTypeAndReadsThemBack) {
    m_database->beginImport();
    appendAccess({1998, 3, 28, 14, 2, 25});
    auto rs = m_database->OpenRecordset(tableOf(LogKind::PC));
    rs->AddNew();
    rs->Fields(0, DateTime{1998, 3, 1, 0, 0, 0});
    rs->Fields(1, std::string_view("SOCKS5"));
    rs->Fields(2, std::string_view(""));
    rs->Fields(3, std::int16_t{-32768});
    rs->Fields(4, DateTime::zero());
    rs->Fields(5, DateTime{2005, 12, 31, 23, 59, 59});
    rs->Fields(6, std::string_view("6"));
    rs->Fields(7, std::string_view("7"));
    for (int column = 8; column < 11; ++column) rs->Fields(column, std::int32_t{column});
    rs->Update();
    rs->Close();
    m_database->commit();

    EXPECT_EQ(testing::queryRows(m_path,
                                 "SELECT host, user, datetime, url, status, size, cached, "
                                 "typeof(status), typeof(cached) FROM proxy_access"),
              (std::vector<std::string>{
                  "host||1998-03-28 14:02:25|http://x/ä'\"; DROP TABLE proxy_user;--|"
                  "-2147483648|2147483647|1|integer|integer"}));
    EXPECT_EQ(testing::queryRows(m_path, "SELECT * FROM proxy_connection"),
              (std::vector<std::string>{"1998-03-01 00:00:00|SOCKS5||-32768|1899-12-30 00:00:00|"
                                        "2005-12-31 23:59:59|6|7|8|9|10|NULL"}));  // no run
}

TEST_F(SqliteDatabaseTest, KeepsRowOrderAcrossBatchesAndWritesOpenRowsAtCommit) {
    // Rows are written in batches: 70 rows make two full ones and a rest, and a record set
    // still open at the commit loses nothing.
    m_database->beginImport();
    auto errors = m_database->OpenRecordset(tableOf(LogKind::PE));
    auto rejects = m_database->OpenRecordset(rejectTable());
    for (int i = 1; i <= 70; ++i) {
        const auto text = std::to_string(i);
        errors->AddNew();
        errors->Fields(0, DateTime{1998, 3, 1, 0, 0, i % 60});
        errors->Fields(1, std::string_view(text));
        errors->Update();
        if (i % 10 == 0) {
            rejects->AddNew();
            rejects->Fields(1, std::int32_t{i});  // the other columns stay NULL
            rejects->Update();
        }
    }
    m_database->commit();

    const auto rows = testing::queryRows(m_path, "SELECT error FROM proxy_error ORDER BY rowid");
    ASSERT_EQ(rows.size(), 70u);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], std::to_string(i + 1));
    EXPECT_EQ(
        testing::queryRows(m_path, "SELECT count(*), sum(line), count(file) FROM proxy_reject"),
        (std::vector<std::string>{"7|280|0"}));
}

TEST_F(SqliteDatabaseTest, RollbackLeavesNothing) {
    {
        ImportTransaction transaction(*m_database);
        appendAccess({1998, 3, 28, 14, 2, 25});
    }  // not committed
    EXPECT_FALSE(m_database->inTransaction());
    EXPECT_EQ(testing::countRows(m_path, "proxy_access"), 0);
}

TEST_F(SqliteDatabaseTest, GuardCountsTheWholeMonthAndNothingBeyond) {
    EXPECT_EQ(guardCount(1998, 3), 0);
    appendAccess({1998, 2, 28, 23, 59, 59});
    appendAccess({1998, 4, 1, 0, 0, 0});
    EXPECT_EQ(guardCount(1998, 3), 0);
    appendAccess({1998, 3, 31, 23, 59, 59});  // the last day after midnight still counts
    EXPECT_GE(guardCount(1998, 3), 1);
    appendAccess({2004, 12, 1, 0, 0, 0});
    EXPECT_GE(guardCount(2004, 12), 1);
}

TEST_F(SqliteDatabaseTest, ASecondImporterCannotTakeTheWriteLock) {
    m_database->beginImport();
    // The busy timeout makes the second one wait; the first never commits meanwhile. A short
    // one here, so the test need not sit out the importer's own ten seconds.
    const auto busyTimeout = std::chrono::milliseconds(300);
    auto opened = openSqliteDatabase(m_path, {.busyTimeout = busyTimeout});
    ASSERT_TRUE(opened) << opened.error();
    auto second = std::move(opened).value();
    auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(second->beginImport(), DatabaseError);
    EXPECT_GE(std::chrono::steady_clock::now() - start, busyTimeout);
    m_database->rollback();
    EXPECT_NO_THROW(second->beginImport());
    second->rollback();
}

}  // namespace
}  // namespace vqrlog::db
