// The import ledger through the import run, on both backends: what a run records, what a
// failed one leaves, and the guards the ledger adds.

#include "run/run_ledger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/sha256.h"
#include "platform/account.h"
#include "platform/paths.h"
#include "run/import_run.h"
#include "run/recording_view.h"
#include "support/test_backend.h"
#include "support/test_support.h"

namespace vqrlog {
namespace {

using testing::BackendKind;

std::string accessLine(const std::string& date) {
    return "pc1 - meier [" + date + " +0100] \"GET http://x/ HTTP/1.0\" 200 10 Cached\r\n";
}

// March 1998: a monthly access log with a row dated in April and one with an unknown month
// name (the zero date-time), an error log with a line that fits no layout, an empty user log.
const std::string kAccess = accessLine("31/Mar/1998:23:00:00") +
                            accessLine("01/Apr/1998:00:10:00") +
                            accessLine("01/mar/1998:10:00:00") + accessLine("01/Mar/1998:10:00:00");
const std::string kError = "01.03.1998 10:00:00 Fehler\r\nkaputt\r\n";
const std::string kUser = "02.03.1998 10:00:00 pc1 1080 meier login\r\n";

std::string sha256Of(const std::string& bytes) {
    Sha256 digest;
    digest.update(bytes);
    return digest.hexDigest();
}

std::string login() {
    return platform::loginName();
}

class RunLedgerTest : public ::testing::TestWithParam<BackendKind> {
  protected:
    void SetUp() override {
        m_backend = testing::makeTestBackend(GetParam(), m_dir);
        if (!m_backend) return;
        m_location = m_backend->createDatabase();
    }
    // Imports month/year from the folder `logs` of the test's folder, as the window would.
    RunOutcome import(const std::string& logs, int month, int year = 1998) {
        m_view = testing::RecordingView{};
        m_view.inputs = {{Input::accessdb, m_location},
                         {Input::logpath, (m_dir / logs).string()},
                         {Input::monat, std::to_string(month)},
                         {Input::jahr, std::to_string(year)}};
        ImportRun run(m_view, DateOrder::DayMonthYear);
        return run.run();
    }
    std::string folder(const std::string& logs) {
        return platform::utf8FromPath(m_dir / logs) + platform::folderSeparator();
    }
    std::vector<std::string> query(const std::string& sql) { return m_backend->query(sql); }
    std::int64_t rows(const std::string& table) { return m_backend->countRows(table); }

    testing::TempDir m_dir;
    std::unique_ptr<testing::TestBackend> m_backend;
    std::string m_location;
    testing::RecordingView m_view;
};

INSTANTIATE_TEST_SUITE_P(Backends, RunLedgerTest, ::testing::ValuesIn(testing::kAllBackends),
                         [](const auto& row) { return testing::backendName(row.param); });

TEST_P(RunLedgerTest, RecordsTheRunEachFileItReadAndStampsEveryRowWithTheRun) {
    m_dir.write("march/PA_M_03.LOG", kAccess);
    m_dir.write("march/PE980301.LOG", kError);
    m_dir.write("march/PU980302.LOG", "");
    ASSERT_EQ(import("march", 3), RunOutcome::Imported) << ::testing::PrintToString(m_view.alerts);

    EXPECT_EQ(query("SELECT id, month, year, program, login, pa_rows, pu_rows, pc_rows, "
                    "pe_rows, rejected FROM proxy_import"),
              (std::vector<std::string>{"1|3|1998|run_test|" + login() + "|4|0|0|1|1"}));
    const auto times = query("SELECT started, finished, version FROM proxy_import").at(0);
    EXPECT_EQ(times.size(), 19u + 1 + 19 + 1 + 5) << times;  // two date-times and 0.1.0
    EXPECT_LE(times.substr(0, 19), times.substr(20, 19));

    const auto dir = folder("march");
    EXPECT_EQ(query("SELECT import_id, path, kind, size, sha256, rows, rejects, first_datetime, "
                    "last_datetime FROM proxy_import_file ORDER BY path"),
              (std::vector<std::string>{
                  "1|" + dir + "PA_M_03.LOG|PA|" + std::to_string(kAccess.size()) + "|" +
                      sha256Of(kAccess) + "|4|0|1998-03-01 10:00:00|1998-04-01 00:10:00",
                  "1|" + dir + "PE980301.LOG|PE|" + std::to_string(kError.size()) + "|" +
                      sha256Of(kError) + "|1|1|1998-03-01 10:00:00|1998-03-01 10:00:00",
                  "1|" + dir + "PU980302.LOG|PU|0|" + sha256Of("") + "|0|0|NULL|NULL"}));
    for (const char* table :
         {"proxy_access", "proxy_user", "proxy_connection", "proxy_error", "proxy_reject"})
        EXPECT_EQ(query(std::string("SELECT count(*) FROM ") + table +
                        " WHERE import_id IS NULL OR import_id <> 1"),
                  (std::vector<std::string>{"0"}))
            << table;
    EXPECT_EQ(rows("proxy_reject"), 1);
}

TEST_P(RunLedgerTest, AFailedRunLeavesNoEntry) {
    m_dir.write("march/PA_M_03.LOG", kAccess);
    m_dir.write("march/PE_M_03.LOG", kError);
    // The table is there, so the database is accepted; the error log's rows can't be stored,
    // which fails the run after the access log is read.
    m_backend->exec("DROP TABLE proxy_error");
    m_backend->exec("CREATE TABLE proxy_error (datetime TEXT)");

    EXPECT_EQ(import("march", 3), RunOutcome::Failed);
    EXPECT_EQ(rows("proxy_import"), 0);
    EXPECT_EQ(rows("proxy_import_file"), 0);
    EXPECT_EQ(rows("proxy_access"), 0);
}

TEST_P(RunLedgerTest, RefusesAMonthTheLedgerHoldsThoughNoAccessRowIsDatedInIt) {
    m_dir.write("march/PU980302.LOG", kUser);
    ASSERT_EQ(import("march", 3), RunOutcome::Imported);

    EXPECT_EQ(import("march", 3), RunOutcome::Refused);
    EXPECT_EQ(m_view.alerts, (std::vector<std::string>{std::string(run_message::alreadyImported)}));
    EXPECT_EQ(rows("proxy_user"), 1);
    EXPECT_EQ(rows("proxy_import"), 1);
}

TEST_P(RunLedgerTest, RefusesALogImportedBeforeUnderAnotherMonthsName) {
    m_dir.write("march/PU_M_03.LOG", kUser);
    m_dir.write("march/PE_M_03.LOG", "");
    ASSERT_EQ(import("march", 3), RunOutcome::Imported);
    m_dir.write("april/PA_M_04.LOG", accessLine("02/Apr/1998:10:00:00"));  // read first
    m_dir.write("april/PU_M_04.LOG", kUser);                               // March's, renamed
    m_dir.write("april/PE_M_04.LOG", "");  // empty like March's: no reason to refuse

    EXPECT_EQ(import("april", 4), RunOutcome::Failed);
    EXPECT_EQ(m_view.alerts,
              (std::vector<std::string>{fileImportedBeforeMessage(
                  folder("april") + "PU_M_04.LOG", {folder("march") + "PU_M_03.LOG", 3, 1998})}));
    EXPECT_EQ(rows("proxy_access"), 0);
    EXPECT_EQ(rows("proxy_user"), 1);
    EXPECT_EQ(rows("proxy_import"), 1);

    std::filesystem::remove(m_dir / "april/PU_M_04.LOG");
    EXPECT_EQ(import("april", 4), RunOutcome::Imported);
    EXPECT_EQ(rows("proxy_access"), 1);
}

TEST_P(RunLedgerTest, UpgradesADatabaseMadeBeforeTheLedgerWithItsFirstImport) {
    m_backend->exec("DROP TABLE proxy_import_file");
    m_backend->exec("DROP TABLE proxy_import");
    for (const char* table :
         {"proxy_access", "proxy_user", "proxy_connection", "proxy_error", "proxy_reject"}) {
        m_backend->exec(std::string("DROP INDEX ") + table + "_import_id_null");
        m_backend->exec(std::string("ALTER TABLE ") + table + " DROP COLUMN import_id");
    }
    // February, imported by the earlier version.
    m_backend->exec(
        "INSERT INTO proxy_access (host, datetime) VALUES ('old', '1998-02-10 "
        "10:00:00')");

    m_dir.write("march/PA_M_03.LOG", kAccess);
    ASSERT_EQ(import("march", 3), RunOutcome::Imported) << ::testing::PrintToString(m_view.alerts);
    EXPECT_EQ(query("SELECT host, import_id FROM proxy_access WHERE host = 'old'"),
              (std::vector<std::string>{"old|NULL"}));
    EXPECT_EQ(query("SELECT count(*) FROM proxy_access WHERE import_id = 1"),
              (std::vector<std::string>{"4"}));
    EXPECT_EQ(query("SELECT month, year, pa_rows FROM proxy_import"),
              (std::vector<std::string>{"3|1998|4"}));

    // The guard on proxy_access still holds February, which the ledger doesn't know.
    m_dir.write("february/PU_M_02.LOG", "10.02.1998 10:00:00 pc1 1080 meier login\r\n");
    EXPECT_EQ(import("february", 2), RunOutcome::Refused);
    EXPECT_EQ(rows("proxy_user"), 0);
}

// A ledger made before a log kind was known lacks that kind's count: the first import adds
// it, the earlier runs keep NULL there, and the new run counts its rows.
TEST_P(RunLedgerTest, AddsTheCountOfAKindTheLedgerDidNotKnow) {
    m_dir.write("march/PU_M_03.LOG", kUser);
    ASSERT_EQ(import("march", 3), RunOutcome::Imported);
    m_backend->exec("ALTER TABLE proxy_import DROP COLUMN pe_rows");

    m_dir.write("april/PE_M_04.LOG", "02.04.1998 10:00:00 Fehler\r\n");
    ASSERT_EQ(import("april", 4), RunOutcome::Imported) << ::testing::PrintToString(m_view.alerts);
    EXPECT_EQ(query("SELECT month, pu_rows, pe_rows FROM proxy_import ORDER BY id"),
              (std::vector<std::string>{"3|1|NULL", "4|0|1"}));
}

// A POSIX folder name is bytes; Windows names are UTF-16 and always Unicode.
#ifndef _WIN32
// Both tables keep a file in one spelling, absolute and normalised, as text whatever the bytes
// of its folder's name; the run shows the folder the same way, as the user typed it.
TEST_P(RunLedgerTest, KeepsOneSpellingOfAFileFromAFolderWhoseNameIsNotUtf8) {
    std::filesystem::create_directory(m_dir / "other");
    m_dir.write("Protokolle-\xE4\xF6\xFC/PE_M_03.LOG", kError);
    ASSERT_EQ(import("other/../Protokolle-\xE4\xF6\xFC", 3), RunOutcome::Imported)
        << ::testing::PrintToString(m_view.alerts);

    const auto stored = platform::utf8FromPath(m_dir.path()) + "/Protokolle-äöü/PE_M_03.LOG";
    EXPECT_EQ(query("SELECT path FROM proxy_import_file"), std::vector<std::string>{stored});
    EXPECT_EQ(query("SELECT file FROM proxy_reject"), std::vector<std::string>{stored});
    EXPECT_EQ(m_view.offered.at(0), folder("other/../Protokolle-äöü") + "PA_M_03.LOG");
}
#endif

}  // namespace
}  // namespace vqrlog
