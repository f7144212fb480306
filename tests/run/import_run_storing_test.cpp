// The import run storing a month as one run: every log of the month, and nothing of it when a
// failure comes part way.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "run/import_run.h"
#include "run/import_run_fixture.h"

namespace vqrlog {
namespace {

using testing::BackendKind;

TEST_P(ImportRunTest, ImportsEveryLogOfTheMonthAsOneRun) {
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
    const auto folder = closedFolder();
    EXPECT_EQ(m_view.inputs[Input::logpath], folder);
    EXPECT_EQ(rows("proxy_access"), 3);
    EXPECT_EQ(rows("proxy_user"), 1);
    EXPECT_EQ(rows("proxy_error"), 1);
    EXPECT_EQ(rows("proxy_connection"), 1);
    EXPECT_EQ(m_backend->query("SELECT file, line, kind, text FROM proxy_reject"),
              (std::vector<std::string>{folder + "PE980301.LOG|2|PE|kaputt"}));
    const auto& c = m_run.counters();
    EXPECT_EQ(c[LogKind::PA], 3);
    EXPECT_EQ(c.geleseneDateien, 5);
    EXPECT_EQ(c.rejected, 1);

    ASSERT_EQ(m_view.offered.size(), 128u) << ::testing::PrintToString(m_view.alerts);
    EXPECT_EQ(m_view.offered[0], folder + "PA_M_03.LOG");
    EXPECT_EQ(m_view.offered[4], folder + "PA980331.LOG");
    EXPECT_EQ(m_view.offered.back(), folder + "PC980301.LOG");
    EXPECT_NE(std::find(m_view.offered.begin(), m_view.offered.end(), folder + "pa980315.log"),
              m_view.offered.end());
    EXPECT_EQ(m_view.alerts, (std::vector<std::string>{finishedMessage(1)}));
    EXPECT_EQ(m_view.ended, (std::vector<bool>{true}));
}

TEST_P(ImportRunTest, AFailureInTheMiddleRollsTheWholeMonthBack) {
    writeLog("PA_M_03.LOG", kAccessLine);  // imported first
    writeLog("PE_M_03.LOG", "01.03.1998 10:00:00 Fehler\r\n");
    // The table is there, so the database is accepted; its rows can't be stored.
    m_backend->exec("DROP TABLE proxy_error");
    m_backend->exec("CREATE TABLE proxy_error (datetime TEXT)");

    EXPECT_EQ(press(), RunOutcome::Failed);
    EXPECT_EQ(rows("proxy_access"), 0);
    EXPECT_EQ(m_run.counters()[LogKind::PA], 0);
    ASSERT_EQ(m_view.alerts.size(), 1u);
    // Said in German, naming the file, with the engine's own words after it.
    EXPECT_TRUE(m_view.alerts[0].starts_with(
        "ERROR: Der Import ist fehlgeschlagen; von diesem Monat wurde nichts gespeichert.\n\n"
        "Die Datenbank meldet beim Import von " +
        closedFolder() + "PE_M_03.LOG einen Fehler: "))
        << m_view.alerts[0];
    EXPECT_NE(m_view.alerts[0].find("error"), std::string::npos) << m_view.alerts[0];
    EXPECT_EQ(m_view.ended, (std::vector<bool>{false}));
    EXPECT_EQ(m_view.focused, (std::vector<Input>{Input::accessdb}));

    // Mended, the same month can be imported.
    m_backend->exec("DROP TABLE proxy_error");
    m_backend->exec("CREATE TABLE proxy_error (datetime TEXT, error TEXT)");
    EXPECT_EQ(press(), RunOutcome::Imported);
    EXPECT_EQ(rows("proxy_access"), 1);
    EXPECT_EQ(rows("proxy_error"), 1);
}

// A log the run found when it looked, gone or another file when it comes to be read, would
// leave the month recorded as imported without it.
TEST_P(ImportRunTest, ALogGoneOrReplacedAfterTheLookFailsTheRun) {
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path&)> change;
        std::string cause;
    } cases[] = {
        {"removed", [](const auto& log) { std::filesystem::remove(log); },
         "die Datei ist verschwunden, seit der Import in den Logordner geschaut hat"},
        {"replaced",
         [](const auto& log) {
             // Written first, so that it can't get the number of the file it replaces.
             std::ofstream(log.string() + ".new", std::ios::binary) << kAccessLine;
             std::filesystem::rename(log.string() + ".new", log);
         },
         "die Datei wurde durch eine andere ersetzt, seit der Import in den Logordner geschaut "
         "hat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeLog("PA_M_03.LOG", kAccessLine);  // read before the other
        const auto log = m_logs / "PA980301.LOG";
        writeLog("PA980301.LOG", kAccessLine);
        m_view.alerts.clear();
        m_view.whenOffered = [&](const std::string& path) {
            if (path == log.string()) c.change(log);
        };

        EXPECT_EQ(press(), RunOutcome::Failed);
        EXPECT_EQ(m_view.alerts,
                  (std::vector<std::string>{
                      "ERROR: Der Import ist fehlgeschlagen; von diesem Monat wurde nichts "
                      "gespeichert.\n\nEine Logdatei kann nicht gelesen werden: " +
                      log.string() + ": " + c.cause}));
        EXPECT_EQ(rows("proxy_access"), 0);
        EXPECT_EQ(m_backend->countRows("proxy_import"), 0);
        EXPECT_EQ(m_run.counters().geleseneDateien, 0);
    }
}

// A failure after the checks names the input it is about, so that the user can mend it.
struct LateFailure {
    const char* name;
    bool afterImportStarted;  // the failure comes while importing, not from the guard
    Input input;
    friend void PrintTo(const LateFailure& failure, std::ostream* out) { *out << failure.name; }
};

class ImportRunLateFailure
    : public ImportRunFixture,
      public ::testing::WithParamInterface<std::tuple<BackendKind, LateFailure>> {
  protected:
    void SetUp() override { start(std::get<0>(GetParam())); }
};

TEST_P(ImportRunLateFailure, SelectsTheInputItIsAbout) {
    const LateFailure& failure = std::get<1>(GetParam());
    writeLog("PA_M_03.LOG", kAccessLine);  // imported first
    const std::string name = failure.name;
    // A missing table refuses the database when it is opened; these tables are there but
    // lack a column, so that the failure comes later.
    if (name == "guard_without_its_column") {
        m_backend->exec("DROP TABLE proxy_access");
        m_backend->exec("CREATE TABLE proxy_access (host TEXT)");
    } else if (name == "table_refusing_rows_part_way") {
        writeLog("PE_M_03.LOG", "01.03.1998 10:00:00 Fehler\r\n");
        m_backend->exec("DROP TABLE proxy_error");
        m_backend->exec("CREATE TABLE proxy_error (datetime TEXT)");
    } else {
        // A log file that is there but fails to read: reading its first bytes is an I/O error.
        std::filesystem::create_symlink("/proc/self/mem", m_logs / "PU_M_03.LOG");
    }

    EXPECT_EQ(press(), RunOutcome::Failed);
    ASSERT_EQ(m_view.alerts.size(), 1u);
    EXPECT_TRUE(m_view.alerts[0].starts_with("ERROR: ")) << m_view.alerts[0];
    EXPECT_EQ(m_view.focused, (std::vector<Input>{failure.input}));
    EXPECT_EQ(m_view.ended,
              failure.afterImportStarted ? std::vector<bool>{false} : std::vector<bool>{});
    EXPECT_EQ(m_run.counters()[LogKind::PA], 0);
    if (name == "unreadable_log_file") {
        EXPECT_NE(m_view.alerts[0].find("PU_M_03.LOG"), std::string::npos) << m_view.alerts[0];
        EXPECT_EQ(rows("proxy_access"), 0);
    }
}

const LateFailure kLateFailures[] = {
    {"guard_without_its_column", false, Input::accessdb},
    {"table_refusing_rows_part_way", true, Input::accessdb},
#ifndef _WIN32  // a link into /proc
    {"unreadable_log_file", true, Input::logpath},
#endif
};

INSTANTIATE_TEST_SUITE_P(Cases, ImportRunLateFailure,
                         ::testing::Combine(::testing::ValuesIn(testing::kAllBackends),
                                            ::testing::ValuesIn(kLateFailures)),
                         [](const auto& row) {
                             return testing::backendName(std::get<0>(row.param)) + "_" +
                                    std::get<1>(row.param).name;
                         });

TEST_P(ImportRunTest, AMonthWithoutAnyLogSaysSoInTheCompletionMessage) {
    writeLog("PA980401.LOG", kAccessLine);  // April's, not March's
    EXPECT_EQ(press(), RunOutcome::Imported);
    EXPECT_EQ(m_view.alerts, (std::vector<std::string>{"Der Import wurde beendet!\nEs wurde keine "
                                                       "Logdatei für 03/1998 gefunden."}));
    EXPECT_EQ(rows("proxy_access"), 0);
}

}  // namespace
}  // namespace vqrlog
