#include "run/import_run.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "run/recording_view.h"
#include "support/test_support.h"

namespace vqrlog {
namespace {

const std::string kAccessLine =
    "pc1 - meier [01/Mar/1998:10:00:00 +0100] \"GET http://x/ HTTP/1.0\" 200 10 Cached\r\n";

class ImportRunTest : public ::testing::Test {
  protected:
    ImportRunTest() : m_dbPath(testing::createTestDatabase(m_dir, "logs.db")) {
        m_logs = m_dir.path() / "logs";
        std::filesystem::create_directory(m_logs);
        m_view.inputs = {{Input::accessdb, " " + m_dbPath + " "},
                         {Input::logpath, " " + m_logs.string() + " "},
                         {Input::monat, "03"},
                         {Input::jahr, "1998"}};
    }
    void writeLog(const std::string& name, const std::string& content) {
        m_dir.write("logs/" + name, content);
    }
    RunOutcome press() { return m_run.cmdImport_Click(); }
    std::int64_t rows(const std::string& table) { return testing::countRows(m_dbPath, table); }

    testing::TempDir m_dir;
    std::string m_dbPath;
    std::filesystem::path m_logs;
    testing::RecordingView m_view;
    ImportRun m_run{m_view, DateOrder::DayMonthYear};
};

TEST_F(ImportRunTest, ImportsEveryLogOfTheMonthAsOneRun) {
    writeLog("PA_M_03.LOG", kAccessLine + kAccessLine);
    writeLog("pa980315.log", kAccessLine);   // copied from the proxy's machine in lower case
    writeLog(".PA980316.LOG", kAccessLine);  // hidden: never imported
    writeLog("PU980331.LOG", "31.03.1998 10:00:00 pc1 1080 meier login\r\n");
    writeLog("PE980301.LOG", "01.03.1998 10:00:00 Fehler\r\nkaputt\r\n");
    writeLog(
        "PC_M_03.LOG",
        "01.03.1998 10:00:00 SOCKS5  -  1080 01.03.1998 09:59:00 01.03.1998 10:00:00 c s 1 2 3\n");
    writeLog("PA980401.LOG", kAccessLine);  // another month

    EXPECT_EQ(press(), RunOutcome::Imported);
    EXPECT_EQ(m_view.inputs[Input::logpath], m_logs.string() + "/");
    EXPECT_EQ(rows("proxy_access"), 3);
    EXPECT_EQ(rows("proxy_user"), 1);
    EXPECT_EQ(rows("proxy_error"), 1);
    EXPECT_EQ(rows("proxy_connection"), 1);
    EXPECT_EQ(rows("proxy_reject"), 1);
    const auto& c = m_run.counters();
    EXPECT_EQ(c[Counter::PA], 3);
    EXPECT_EQ(c[Counter::geleseneDateien], 5);
    EXPECT_EQ(c.rejected, 1);

    ASSERT_EQ(m_view.offered.size(), 128u);
    const auto folder = m_logs.string() + "/";
    EXPECT_EQ(m_view.offered[0], folder + "PA_M_03.LOG");
    EXPECT_EQ(m_view.offered[4], folder + "PA980331.LOG");
    EXPECT_EQ(m_view.offered.back(), folder + "PC980301.LOG");
    EXPECT_NE(std::find(m_view.offered.begin(), m_view.offered.end(), folder + "pa980315.log"),
              m_view.offered.end());
    EXPECT_EQ(m_view.alerts, (std::vector<std::string>{finishedMessage(1)}));
    EXPECT_EQ(m_view.ended, (std::vector<bool>{true}));
}

struct Refusal {
    const char* name;
    Input input;
    std::string text;
    std::string_view message;
};

class ImportRunRefusal : public ImportRunTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ImportRunRefusal, NamesTheInputAndStoresNothing) {
    writeLog("PA_M_03.LOG", kAccessLine);
    m_view.inputs[GetParam().input] = GetParam().text;
    EXPECT_EQ(press(), RunOutcome::Refused);
    EXPECT_EQ(m_view.alerts, (std::vector<std::string>{std::string(GetParam().message)}));
    EXPECT_EQ(m_view.focused, (std::vector<Input>{GetParam().input}));
    EXPECT_TRUE(m_view.offered.empty());
    EXPECT_EQ(rows("proxy_access"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportRunRefusal,
    ::testing::Values(Refusal{"empty_database", Input::accessdb, "", run_message::invalidDatabase},
                      Refusal{"missing_database", Input::accessdb, "/nonexistent/x.db",
                              run_message::invalidDatabase},
                      Refusal{"missing_folder", Input::logpath, "/nonexistent/logs",
                              run_message::invalidLogpath},
                      Refusal{"month_0", Input::monat, "0", run_message::invalidMonth},
                      Refusal{"month_13", Input::monat, "13", run_message::invalidMonth},
                      Refusal{"month_empty", Input::monat, "", run_message::invalidMonth},
                      Refusal{"month_not_whole", Input::monat, "3.5", run_message::invalidMonth},
                      Refusal{"year_1997", Input::jahr, "1997", run_message::invalidYear},
                      Refusal{"year_2006", Input::jahr, "2006", run_message::invalidYear}),
    testing::CaseName());

TEST_F(ImportRunTest, RefusesAFolderWithoutOrdinaryFilesAfterClosingItsText) {
    std::filesystem::create_directory(m_logs / "sub");
    writeLog(".hidden", "x");
    EXPECT_EQ(press(), RunOutcome::Refused);
    EXPECT_EQ(m_view.alerts, (std::vector<std::string>{std::string(run_message::invalidLogpath)}));
    EXPECT_EQ(m_view.inputs[Input::logpath], m_logs.string() + "/");
}

TEST_F(ImportRunTest, TakesNamesFromTheCheckedNumbersNotTheRawText) {
    writeLog("PA980301.LOG", kAccessLine);
    m_view.inputs[Input::monat] = " 3x";
    m_view.inputs[Input::jahr] = " 1998x";
    EXPECT_EQ(press(), RunOutcome::Imported);
    EXPECT_EQ(rows("proxy_access"), 1);
}

TEST_F(ImportRunTest, RefusesAMonthAlreadyThereEvenWhenOnlyItsLastDayHasRows) {
    writeLog("PA980331.LOG", "pc1 - - [31/Mar/1998:23:59:59 +0100] \"GET / HTTP/1.0\" 200 1 -\r\n");
    EXPECT_EQ(press(), RunOutcome::Imported);

    testing::RecordingView second;
    second.inputs = m_view.inputs;
    ImportRun again(second, DateOrder::DayMonthYear);
    EXPECT_EQ(again.cmdImport_Click(), RunOutcome::Refused);
    EXPECT_EQ(second.alerts, (std::vector<std::string>{std::string(run_message::alreadyImported)}));
    EXPECT_TRUE(second.focused.empty());
    EXPECT_EQ(rows("proxy_access"), 1);
}

TEST_F(ImportRunTest, AFailureInTheMiddleRollsTheWholeMonthBack) {
    writeLog("PA_M_03.LOG", kAccessLine);  // imported first
    writeLog("PE_M_03.LOG", "01.03.1998 10:00:00 Fehler\r\n");
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(m_dbPath.c_str(), &handle), SQLITE_OK);
    sqlite3_exec(handle, "DROP TABLE proxy_error", nullptr, nullptr, nullptr);
    sqlite3_close(handle);

    EXPECT_EQ(press(), RunOutcome::Failed);
    EXPECT_EQ(rows("proxy_access"), 0);
    EXPECT_EQ(m_run.counters()[Counter::PA], 0);
    ASSERT_EQ(m_view.alerts.size(), 1u);
    EXPECT_TRUE(m_view.alerts[0].starts_with("ERROR: ")) << m_view.alerts[0];
    EXPECT_EQ(m_view.ended, (std::vector<bool>{false}));

    // Mended, the same month can be imported.
    ASSERT_EQ(sqlite3_open(m_dbPath.c_str(), &handle), SQLITE_OK);
    sqlite3_exec(handle, "CREATE TABLE proxy_error (datetime TEXT, error TEXT)", nullptr, nullptr,
                 nullptr);
    sqlite3_close(handle);
    EXPECT_EQ(press(), RunOutcome::Imported);
    EXPECT_EQ(rows("proxy_access"), 1);
}

}  // namespace
}  // namespace vqrlog
