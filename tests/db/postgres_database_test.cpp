// Runs against the server of scripts/start-test-postgres.sh, named by VQRLOG_TEST_PG_URI:
//   eval "$(scripts/start-test-postgres.sh)"
// Each test works in a schema of its own, so the tests may run in parallel.

#include "db/postgres_database.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

// libpq ships its headers in a folder of their own; the test reads them from there rather
// than widen the core library's include path.
#include <postgresql/libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/pg_admin.h"

namespace vqrlog::db {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vqrlog::testing::PgAdmin;
using Value = vqrlog::testing::PgValue;
using Rows = vqrlog::testing::PgRows;

AccessPeriod month(int year, int monthOfYear) {
    return {{year, monthOfYear, 1, 0, 0, 0}, firstOfNextMonth(year, monthOfYear)};
}

class PostgresDatabaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* server = std::getenv("VQRLOG_TEST_PG_URI");
        if (!server || !*server) {
            const char* ci = std::getenv("CI");
            if (ci && *ci)
                FAIL()
                    << "VQRLOG_TEST_PG_URI is not set: eval \"$(scripts/start-test-postgres.sh)\"";
            GTEST_SKIP() << "no test server: eval \"$(scripts/start-test-postgres.sh)\"";
        }
        m_server = server;
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        m_schema = "t_";
        for (const char c : std::string(test->name()))
            m_schema += static_cast<char>(std::isalnum(static_cast<unsigned char>(c))
                                              ? std::tolower(static_cast<unsigned char>(c))
                                              : '_');
        m_admin = std::make_unique<PgAdmin>(m_server);
        freshSchema();
        m_admin->exec("SET search_path TO " + m_schema);
        m_uri = m_server + (m_server.find('?') == std::string::npos ? "?" : "&") +
                "options=-csearch_path%3D" + m_schema;
    }
    void TearDown() override {
        if (m_admin) m_admin->exec("DROP SCHEMA IF EXISTS " + m_schema + " CASCADE");
    }

    void freshSchema() {
        m_admin->exec("DROP SCHEMA IF EXISTS " + m_schema + " CASCADE");
        m_admin->exec("CREATE SCHEMA " + m_schema);
    }
    std::unique_ptr<Database> open() {
        auto opened = OpenDatabase(m_uri);
        if (!opened) throw std::runtime_error(opened.error());
        return std::move(opened.value());
    }
    std::unique_ptr<Database> createAndOpen() {
        const auto created = createDatabase(m_uri);
        if (!created) throw std::runtime_error(created.error());
        return open();
    }
    // "host:port" of the test server, for URIs of its own.
    std::string hostAndPort() const {
        return serverSetting("host", "localhost") + ":" + serverSetting("port", "5432");
    }
    std::string serverSetting(std::string_view name, std::string fallback) const {
        PQconninfoOption* options = PQconninfoParse(m_server.c_str(), nullptr);
        for (auto* option = options; option && option->keyword; ++option)
            if (option->keyword == name && option->val) fallback = option->val;
        PQconninfoFree(options);
        return fallback;
    }
    std::string count(std::string_view table) {
        return m_admin->value(fmt::format("SELECT count(*) FROM {}", table));
    }

    std::string m_server;
    std::string m_schema;
    std::string m_uri;  // the server, with this test's schema first in the search path
    std::unique_ptr<PgAdmin> m_admin;
};

void appendAccess(AppendRecordset& rs, const DateTime& when, std::int32_t size,
                  std::string_view url = "http://example.com/") {
    rs.AddNew();
    rs.Fields(0, std::string_view("10.0.0.1"));
    rs.Fields(1, std::string_view("anna"));
    rs.Fields(2, when);
    rs.Fields(3, url);
    rs.Fields(4, std::string_view("GET"));
    rs.Fields(5, std::string_view("HTTP/1.0"));
    rs.Fields(6, std::int32_t{200});
    rs.Fields(7, size);
    rs.Fields(8, true);
    rs.Update();
}

TEST_F(PostgresDatabaseTest, CreateRefusesWhenAnyImportTableExists) {
    ASSERT_TRUE(createDatabase(m_uri));
    const auto again = createDatabase(m_uri);
    ASSERT_FALSE(again);
    EXPECT_THAT(again.error(), HasSubstr("proxy_access"));

    // One table left from elsewhere is enough; none of the others may appear beside it.
    for (const TableDef& table : importTables()) {
        const std::string name(table.name);
        SCOPED_TRACE(name);
        freshSchema();
        m_admin->exec("CREATE TABLE " + name + " (keep integer)");
        const auto created = createDatabase(m_uri);
        ASSERT_FALSE(created);
        EXPECT_THAT(created.error(), HasSubstr(name));
        EXPECT_EQ(m_admin->value("SELECT string_agg(tablename, ',') FROM pg_tables WHERE "
                                 "schemaname = current_schema()"),
                  name);
    }
}

TEST_F(PostgresDatabaseTest, ErrorsShowTheLocationWithoutItsPassword) {
    struct Case {
        const char* name;
        std::string uri;
        std::string shown;  // the URI as messages show it
    };
    // The password is "s3cr@t" (percent-encoded where the URI needs it); neither its raw nor
    // its decoded form may appear.
    const std::vector<Case> cases = {
        {"refused_port", "postgresql://vqrlog:s3cr%40t@127.0.0.1:1/vqrlog_test",
         "postgresql://vqrlog:***@127.0.0.1:1/vqrlog_test"},
        {"unknown_database", "postgresql://vqrlog:s3cr%40t@" + hostAndPort() + "/no_such_db",
         "postgresql://vqrlog:***@" + hostAndPort() + "/no_such_db"},
        {"unclosed_ipv6_bracket", "postgresql://vqrlog:s3cr%40t@[::1/vqrlog_test",
         "postgresql://vqrlog:***@[::1/vqrlog_test"},
        {"port_not_a_number", "postgres://vqrlog:s3cr%40t@127.0.0.1:none/db",
         "postgres://vqrlog:***@127.0.0.1:none/db"},
        {"bad_escape_in_password", "postgresql://vqrlog:s3cr%zzt@127.0.0.1:1/db",
         "postgresql://vqrlog:***@127.0.0.1:1/db"},
        {"unencoded_slash_in_password", "postgresql://vqrlog:s3cr/t@127.0.0.1:1/db",
         "postgresql://vqrlog:***@127.0.0.1:1/db"},
        {"unencoded_at_in_password", "postgresql://vqrlog:s3cr@t@127.0.0.1:1/db",
         "postgresql://vqrlog:***@127.0.0.1:1/db"},
        {"password_parameter", "postgresql://127.0.0.1:1/db?user=vqrlog&password=s3cr%40t",
         "postgresql://127.0.0.1:1/db?user=vqrlog&password=***"},
        // A user name with "@" in the query, on a server that answers.
        {"user_parameter_with_at",
         "postgresql://" + hostAndPort() + "/vqrlog_test?user=vqr@myserver&password=s3cr%40t",
         "postgresql://" + hostAndPort() + "/vqrlog_test?user=vqr@myserver&password=***"},
        // Without a "/", libpq reads "host:port?user=vqr" as a user and a password: the URI
        // reads two ways and is refused, with what libpq would take for a password masked.
        {"query_read_as_user_part",
         "postgresql://" + hostAndPort() + "?user=vqr@myserver&password=s3cr%40t",
         "postgresql://" + serverSetting("host", "localhost") + ":***@myserver&password=***"},
        // Every form a location may take, each with a secret libpq keeps.
        {"blanks_around", "  postgresql://vqrlog:s3cr%40t@127.0.0.1:1/db ",
         "postgresql://vqrlog:***@127.0.0.1:1/db"},
        {"scheme_in_any_case", "PostgreSQL://vqrlog:s3cr%40t@127.0.0.1:1/db",
         "postgresql://vqrlog:***@127.0.0.1:1/db"},
        {"sslpassword_parameter", "postgresql://vqrlog@127.0.0.1:1/db?sslpassword=s3cr%40t",
         "postgresql://vqrlog@127.0.0.1:1/db?sslpassword=***"},
        {"settings", " host=127.0.0.1 port=1 dbname=db user=vqrlog password=s3cr@t",
         "host=127.0.0.1 port=1 dbname=db user=vqrlog password=***"},
        {"settings_quoted", "host=127.0.0.1 port=1 password='s3cr@t x' sslpassword=s3cr\\ t",
         "host=127.0.0.1 port=1 password=*** sslpassword=***"},
        {"settings_unknown_database",
         "host=" + serverSetting("host", "localhost") + " port=" + serverSetting("port", "5432") +
             " dbname=no_such_db user=vqrlog password=s3cr@t",
         "host=" + serverSetting("host", "localhost") + " port=" + serverSetting("port", "5432") +
             " dbname=no_such_db user=vqrlog password=***"},
        {"settings_unclosed_quote", "host=127.0.0.1 port=1 password='s3cr@t",
         "host=127.0.0.1 port=1 password=***"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(maskedLocation(c.uri), c.shown);
        const auto opened = OpenDatabase(c.uri);
        ASSERT_FALSE(opened);
        const auto created = createDatabase(c.uri);
        ASSERT_FALSE(created);
        for (const std::string& error : {opened.error(), created.error()}) {
            EXPECT_THAT(error, HasSubstr(c.shown));
            EXPECT_THAT(error, Not(HasSubstr("s3cr")));
        }
    }
}

// The server's own words, not the statement that met them nor a severity of their own: the
// programs put theirs before a message.
TEST_F(PostgresDatabaseTest, AFailedStatementSaysWhatTheServerSaid) {
    auto database = createAndOpen();
    try {
        database->execute("SELECT \"no_such_column\"\nFROM proxy_access");
        ADD_FAILURE() << "a missing column was found";
    } catch (const DatabaseError& error) {
        EXPECT_THAT(error.what(), ::testing::StartsWith("Datenbankserver: "));
        EXPECT_THAT(error.what(), HasSubstr("no_such_column"));
        for (const char* ours : {"SELECT", "FROM", "ERROR", "\n"})
            EXPECT_THAT(error.what(), Not(HasSubstr(ours)));
    }
}

// A user name with "@", given in the query as some hosted services want it, on a server that
// lets it in: the database without the tables is refused, and the password never shown.
TEST_F(PostgresDatabaseTest, UserWithAtInTheQueryGetsNoPasswordShown) {
    m_admin->exec(
        "DO $$BEGIN CREATE ROLE \"vqr@myserver\" LOGIN; EXCEPTION WHEN duplicate_object "
        "THEN NULL; END$$");
    m_admin->exec("GRANT USAGE, CREATE ON SCHEMA " + m_schema + " TO \"vqr@myserver\"");
    const std::string uri =
        "postgresql://" + hostAndPort() + "/" + serverSetting("dbname", "postgres") +
        "?user=vqr@myserver&password=Geheim2024&options=-csearch_path%3D" + m_schema;
    const auto opened = OpenDatabase(uri);
    ASSERT_FALSE(opened);
    EXPECT_THAT(opened.error(), HasSubstr("Es fehlen die Tabellen"));
    EXPECT_THAT(opened.error(), HasSubstr("user=vqr@myserver&password=***"));
    EXPECT_THAT(opened.error(), Not(HasSubstr("Geheim")));
    // The same URI makes the tables, and then opens.
    ASSERT_TRUE(createDatabase(uri));
    EXPECT_TRUE(OpenDatabase(uri));
}

// Every kind of value in every table, with the texts that COPY's format has to escape.
TEST_F(PostgresDatabaseTest, RowsOfEveryTableReadBackAsWritten) {
    struct Text {
        std::string written;
        std::string stored;  // as the server gives it back
    };
    const auto same = [](std::string text) { return Text{text, text}; };
    const std::vector<Text> texts = {
        same(""),
        same("tab\there"),
        same("back\\slash"),
        same("ends in \\"),
        same("\\N"),
        same("\\."),
        same("line\nfeed"),
        same("cr\rcrlf\r\n"),
        same("quotes ' \" ` and ; DROP TABLE proxy_user; --"),
        same("Zürich – 東京 😀"),
        same("  blanks  "),
    };
    // The limits, and both sides of the days the binary form counts from (2000-01-01) and
    // of a century that is no leap year.
    const std::vector<DateTime> dates = {DateTime::zero(),           {2024, 2, 29, 23, 59, 59},
                                         {9999, 12, 31, 23, 59, 59}, {1, 1, 1, 0, 0, 0},
                                         {1999, 12, 31, 23, 59, 59}, {2000, 1, 1, 0, 0, 0},
                                         {1900, 3, 1, 0, 0, 1},      {1900, 2, 28, 12, 30, 0}};
    const std::vector<std::int32_t> int32s = {INT32_MIN, -1, 0, INT32_MAX};
    const std::vector<std::int16_t> int16s = {-32768, 0, 32767};
    auto database = createAndOpen();
    database->beginImport();
    std::vector<std::unique_ptr<AppendRecordset>> recordsets;
    std::vector<Rows> expected(importTables().size());
    for (const TableDef& table : importTables())
        recordsets.push_back(database->OpenRecordset(table));
    // Row by row across all tables, so that every record set holds rows at the same time.
    for (std::size_t row = 0; row < texts.size(); ++row) {
        for (std::size_t t = 0; t < importTables().size(); ++t) {
            AppendRecordset& rs = *recordsets[t];
            auto& values = expected[t].emplace_back();
            rs.AddNew();
            const auto& columns = importTables()[t].columns;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                const int column = static_cast<int>(i);
                const std::size_t pick = row + i;
                switch (columns[i].type) {
                    case ColumnType::Text:
                        rs.Fields(column, std::string_view(texts[pick % texts.size()].written));
                        values.push_back(texts[pick % texts.size()].stored);
                        break;
                    case ColumnType::DateTime:
                        rs.Fields(column, dates[pick % dates.size()]);
                        values.push_back(toStoredText(dates[pick % dates.size()]));
                        break;
                    case ColumnType::Int32:
                        rs.Fields(column, int32s[pick % int32s.size()]);
                        values.push_back(std::to_string(int32s[pick % int32s.size()]));
                        break;
                    case ColumnType::Int16:
                        rs.Fields(column, int16s[pick % int16s.size()]);
                        values.push_back(std::to_string(int16s[pick % int16s.size()]));
                        break;
                    case ColumnType::YesNo:
                        rs.Fields(column, row % 2 == 0);
                        values.push_back(row % 2 == 0 ? "true" : "false");
                        break;
                    case ColumnType::Int64:  // the ledger's alone, written by statements
                        ADD_FAILURE() << columns[i].name << ": a 64-bit column in an import table";
                        break;
                }
            }
            rs.Update();
        }
    }
    // A column left out of a row is NULL, though the row before gave it a value.
    recordsets[0]->AddNew();
    recordsets[0]->Fields(3, std::string_view("only the url"));
    recordsets[0]->Update();
    expected[0].push_back(
        {Value(), Value(), Value(), "only the url", Value(), Value(), Value(), Value(), Value()});
    for (auto& rs : recordsets) rs->Close();
    database->commit();

    for (std::size_t t = 0; t < importTables().size(); ++t) {
        const TableDef& def = importTables()[t];
        SCOPED_TRACE(def.name);
        std::string select;
        for (const auto& column : def.columns) {
            if (!select.empty()) select += ", ";
            select += column.type == ColumnType::DateTime
                          ? fmt::format("to_char(\"{}\", 'YYYY-MM-DD HH24:MI:SS')", column.name)
                          : fmt::format("\"{}\"::text", column.name);
        }
        auto stored = m_admin->query(fmt::format("SELECT {} FROM {}", select, def.name));
        std::sort(stored.begin(), stored.end());
        std::sort(expected[t].begin(), expected[t].end());
        EXPECT_EQ(stored, expected[t]);
    }
}

// A table made by hand with other column types (text for a date-time, bigint for a port)
// takes the same values as the server converts them from text, beside one of the schema's own.
TEST_F(PostgresDatabaseTest, TablesOfOtherColumnTypesTakeTheValuesAsText) {
    auto database = createAndOpen();
    m_admin->exec("DROP TABLE proxy_connection");
    m_admin->exec(
        "CREATE TABLE proxy_connection (datetime text, protocol text, blank text, port bigint,"
        " start timestamp, ende timestamp, client text, server text, recv integer, sent integer,"
        " total integer)");
    database->beginImport();
    auto connections = database->OpenRecordset(tableOf(LogKind::PC));
    auto accessRows = database->OpenRecordset(tableOf(LogKind::PA));
    connections->AddNew();
    connections->Fields(0, DateTime{1998, 3, 1, 10, 0, 0});
    connections->Fields(1, std::string_view("tab\there"));
    connections->Fields(3, std::int16_t{-32768});
    connections->Fields(4, DateTime{1998, 3, 1, 9, 59, 0});
    connections->Fields(8, std::int32_t{7});
    connections->Update();
    appendAccess(*accessRows, {1998, 3, 1, 0, 0, 0}, 1);
    connections->Close();
    accessRows->Close();
    database->commit();
    EXPECT_EQ(
        m_admin->queryJoined("SELECT datetime, protocol, port, start, recv, total IS NULL"
                             " FROM proxy_connection"),
        (std::vector<std::string>{"1998-03-01 10:00:00|tab\there|-32768|1998-03-01 09:59:00|7|t"}));
    EXPECT_EQ(count("proxy_access"), "1");
}

// Record sets open side by side, each with more rows than one COPY takes: the access rows
// stream while the rejects pile up behind them until they take the connection over. At
// commit one is closed, one was dropped without Close and one is still open.
TEST_F(PostgresDatabaseTest, EveryBufferedRowReachesTheServerAtCommit) {
    auto database = createAndOpen();
    database->beginImport();
    auto accessRows = database->OpenRecordset(tableOf(LogKind::PA));
    auto rejects = database->OpenRecordset(rejectTable());
    auto errors = database->OpenRecordset(tableOf(LogKind::PE));
    const std::string longUrl = "http://example.com/" + std::string(100, 'x');
    const std::string longLine = "not a log line " + std::string(200, 'r');
    const int rows = 30000;  // about 5 MB of access rows, 2 MB of rejects
    std::int64_t sizes = 0, lines = 0;
    int rejectRows = 0, errorRows = 0;
    for (int i = 1; i <= rows; ++i) {
        appendAccess(*accessRows, {2024, 3, 1 + i % 28, 12, 0, 0}, i, longUrl);
        sizes += i;
        if (i % 3 == 0) {
            rejects->AddNew();
            rejects->Fields(1, std::int32_t{i});
            rejects->Fields(3, std::string_view(longLine));
            rejects->Update();
            lines += i;
            ++rejectRows;
        }
        if (i % 11 == 0) {
            errors->AddNew();
            errors->Fields(1, std::string_view("lost?"));
            errors->Update();
            ++errorRows;
        }
    }
    accessRows->Close();
    rejects.reset();
    database->commit();
    EXPECT_FALSE(database->inTransaction());

    EXPECT_EQ(m_admin->query("SELECT count(*), sum(size) FROM proxy_access"),
              (Rows{{std::to_string(rows), std::to_string(sizes)}}));
    EXPECT_EQ(m_admin->query("SELECT count(*), sum(line), min(text) = max(text) FROM proxy_reject"),
              (Rows{{std::to_string(rejectRows), std::to_string(lines), "t"}}));
    EXPECT_EQ(count("proxy_error"), std::to_string(errorRows));
}

// Outside an import nothing commits at the end, so closing the database must send what the
// record sets still hold, the one streaming included.
TEST_F(PostgresDatabaseTest, RowsAppendedOutsideAnImportArriveWhenTheDatabaseCloses) {
    auto database = createAndOpen();
    auto accessRows = database->OpenRecordset(tableOf(LogKind::PA));
    auto rejects = database->OpenRecordset(rejectTable());
    for (int i = 0; i < 2000; ++i)
        appendAccess(*accessRows, {2024, 3, 1, 0, 0, 0}, i, std::string(100, 'u'));
    rejects->AddNew();
    rejects->Update();
    database->Close();
    EXPECT_EQ(count("proxy_access"), "2000");
    EXPECT_EQ(count("proxy_reject"), "1");
}

TEST_F(PostgresDatabaseTest, GuardCountsTheWholeMonthAndNothingBeyond) {
    struct Case {
        const char* name;
        DateTime row;
        AccessPeriod period;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"first_second_of_month", {2024, 3, 1, 0, 0, 0}, month(2024, 3), 1},
        {"last_second_of_month", {2024, 3, 31, 23, 59, 59}, month(2024, 3), 1},
        {"last_second_before", {2024, 2, 29, 23, 59, 59}, month(2024, 3), 0},
        {"first_second_of_next_month", {2024, 4, 1, 0, 0, 0}, month(2024, 3), 0},
        {"december_last_second", {2024, 12, 31, 23, 59, 59}, month(2024, 12), 1},
        {"january_after_december", {2025, 1, 1, 0, 0, 0}, month(2024, 12), 0},
        {"zero_date", DateTime::zero(), month(1899, 12), 1},
    };
    auto database = createAndOpen();
    EXPECT_EQ(database->OpenRecordset(month(2024, 3)).RecordCount(), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        database->beginImport();
        auto rs = database->OpenRecordset(tableOf(LogKind::PA));
        appendAccess(*rs, c.row, 1);
        rs->Close();
        EXPECT_EQ(database->OpenRecordset(c.period).RecordCount(), c.expected);
        database->rollback();
    }
}

TEST_F(PostgresDatabaseTest, RollbackLeavesNothingAndTheConnectionGoesOn) {
    auto database = createAndOpen();
    database->beginImport();
    auto accessRows = database->OpenRecordset(tableOf(LogKind::PA));
    auto rejects = database->OpenRecordset(rejectTable());
    for (int i = 0; i < 20000; ++i) {  // several COPYs sent before the rollback
        appendAccess(*accessRows, {2024, 3, 1, 0, 0, 0}, i, std::string(100, 'u'));
        rejects->AddNew();
        rejects->Fields(3, std::string_view("unsent"));
        rejects->Update();
    }
    accessRows->Close();
    database->rollback();
    EXPECT_FALSE(database->inTransaction());
    rejects->Close();  // its rows went with the rollback; closing sends nothing
    EXPECT_EQ(count("proxy_access"), "0");
    EXPECT_EQ(count("proxy_reject"), "0");

    database->beginImport();
    auto again = database->OpenRecordset(tableOf(LogKind::PA));
    appendAccess(*again, {2024, 3, 1, 0, 0, 0}, 1);
    again->Close();
    database->commit();
    EXPECT_EQ(count("proxy_access"), "1");
}

TEST_F(PostgresDatabaseTest, RefusedRowFailsTheRunAndItsRowsRollBack) {
    auto database = createAndOpen();
    {
        ImportTransaction transaction(*database);
        auto accessRows = database->OpenRecordset(tableOf(LogKind::PA));
        appendAccess(*accessRows, {2024, 3, 1, 0, 0, 0}, 1);
        accessRows->Close();
        auto connections = database->OpenRecordset(tableOf(LogKind::PC));
        connections->AddNew();
        connections->Fields(4, DateTime{2024, 2, 30, 0, 0, 0});  // no such day
        connections->Update();
        try {
            connections->Close();
            ADD_FAILURE() << "an impossible date was stored";
        } catch (const DatabaseError& error) {
            EXPECT_THAT(error.what(), HasSubstr("proxy_connection"));
        }
        // Nothing may pass for committed after a failure.
        EXPECT_THROW(transaction.commit(), DatabaseError);
    }
    EXPECT_FALSE(database->inTransaction());
    EXPECT_EQ(count("proxy_access"), "0");
    EXPECT_EQ(count("proxy_connection"), "0");
}

TEST_F(PostgresDatabaseTest, SecondImporterWaitsAndThenSeesTheFirstOnesMonth) {
    auto first = createAndOpen();
    auto second = open();
    first->beginImport();
    auto rs = first->OpenRecordset(tableOf(LogKind::PA));
    appendAccess(*rs, {2024, 3, 15, 12, 0, 0}, 1);
    rs->Close();

    std::atomic<bool> secondBegan = false;
    std::int64_t secondGuard = -1;
    std::exception_ptr secondFailure;
    std::thread secondRun([&] {
        try {
            second->beginImport();
            secondBegan = true;
            secondGuard = second->OpenRecordset(month(2024, 3)).RecordCount();
            second->rollback();
        } catch (...) {
            secondFailure = std::current_exception();
        }
    });
    // Until the server shows the second one waiting for the import's lock, keyed to this
    // database's proxy_access.
    bool waiting = false;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !waiting && std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(std::chrono::milliseconds(20)))
        waiting = m_admin->value(
                      "SELECT count(*) FROM pg_locks WHERE NOT granted AND locktype = 'advisory' "
                      "AND objid = 'proxy_access'::regclass::oid") == "1";
    EXPECT_TRUE(waiting);
    EXPECT_FALSE(secondBegan);
    EXPECT_EQ(count("proxy_access"), "0");  // readers are not held up, and see nothing yet

    first->commit();
    secondRun.join();
    if (secondFailure) std::rethrow_exception(secondFailure);
    EXPECT_TRUE(secondBegan);
    EXPECT_EQ(secondGuard, 1);
}

}  // namespace
}  // namespace vqrlog::db
