// vqrlog-report as a process: what it writes where, and its exit status.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "report/report_fixture.h"

namespace vqrlog {
namespace {

using testing::BackendKind;

struct Finished {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string shellQuoted(const std::string& text) {
    std::string out(1, '\'');
    for (const char c : text) {
        if (c == '\'')
            out.append("'\\''");
        else
            out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

// Runs the program in `workDir` with `args`, its output captured.
Finished runReport(const std::filesystem::path& workDir, const std::vector<std::string>& args) {
    const testing::TempDir outputs;
    std::string command =
        fmt::format("cd {} && {}", shellQuoted(workDir.string()), VQRLOG_REPORT_EXE);
    for (const auto& arg : args) command += fmt::format(" {}", shellQuoted(arg));
    command += fmt::format(" >{} 2>{}", shellQuoted((outputs / "out").string()),
                           shellQuoted((outputs / "err").string()));
    const int status = std::system(command.c_str());
    Finished finished;
    if (WIFEXITED(status)) finished.exitCode = WEXITSTATUS(status);
    finished.out = contentOf(outputs / "out");
    finished.err = contentOf(outputs / "err");
    return finished;
}

class ReportCliTest : public testing::FixtureMonthTest {
  protected:
    void SetUp() override {
        FixtureMonthTest::SetUp();
        if (m_backend) std::filesystem::create_directory(m_work);
    }

    std::filesystem::path m_work = m_dir / "work";
};

INSTANTIATE_TEST_SUITE_P(Backends, ReportCliTest, ::testing::ValuesIn(testing::kAllBackends),
                         [](const auto& row) { return testing::backendName(row.param); });

TEST_P(ReportCliTest, WritesTheMonthUnderItsDefaultNameWithTheDatabaseFromTheSettings) {
    if (!m_backend) return;
    m_dir.write("work/vqrlog.ini", "[VQRLOG]\nAccessDB=" + m_location + "\n");
    const auto run = runReport(m_work, {"--month", "3", "--year", "2004"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Bericht geschrieben: vqrlog-2004-03.html\n");
    EXPECT_EQ(contentOf(m_work / "vqrlog-2004-03.html"), testing::reportPage(m_location));
}

// A scheduled report names its settings file, as the import does; one that isn't there is an
// error, never a report from the default file's database.
TEST_P(ReportCliTest, TakesTheDatabaseFromTheSettingsFileItIsGiven) {
    if (!m_backend) return;
    m_dir.write("etc/vqrlog.ini", "[VQRLOG]\nAccessDB=" + m_location + "\n");
    m_dir.write("work/vqrlog.ini", "[VQRLOG]\nAccessDB=elsewhere.db\n");
    const auto run =
        runReport(m_work, {"--config", "../etc/vqrlog.ini", "--month", "3", "--year", "2004"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(contentOf(m_work / "vqrlog-2004-03.html"), testing::reportPage(m_location));

    const auto missing =
        runReport(m_work, {"--config", "nowhere.ini", "--month", "3", "--year", "2004"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "ERROR: Die Einstellungsdatei nowhere.ini gibt es nicht.\n");
}

// Root writing the report into a folder others may write to: a link planted where the page
// is written first must not have it overwrite the file the link points to.
TEST_P(ReportCliTest, NeverWritesThroughALinkPlantedBesideThePage) {
    if (!m_backend) return;
    const auto precious = m_dir.write("precious.txt", "precious");
    std::filesystem::create_symlink(precious, m_work / "vqrlog-2004-03.html.tmp");
    const auto run = runReport(m_work, {"--db", m_location, "--month", "3", "--year", "2004"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(contentOf(precious), "precious");
    EXPECT_EQ(contentOf(m_work / "vqrlog-2004-03.html"), testing::reportPage(m_location));
}

TEST_P(ReportCliTest, RefusesAMonthWithoutRowsAndWritesNothing) {
    if (!m_backend) return;
    const auto run = runReport(
        m_work, {"--db", m_location, "--month", "4", "--year", "2004", "--out", "april.html"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "ERROR: Die Datenbank enthält keine Zeilen für April 2004; es wurde kein Bericht "
              "geschrieben.\n");
    EXPECT_TRUE(std::filesystem::is_empty(m_work));
}

TEST_P(ReportCliTest, AnOutputThatCannotBeWrittenIsRefused) {
    if (!m_backend) return;
    const auto run = runReport(m_work, {"--db", m_location, "--month", "3", "--year", "2004",
                                        "--out", "no/such/folder/r.html"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("ERROR: Der Bericht kann nicht geschrieben werden: "
                           "no/such/folder/r.html"),
              std::string::npos)
        << run.err;
}

TEST_P(ReportCliTest, YearIntoAFolderWritesTheYearAndEachMonthWithRowsLinkedFromIt) {
    if (!m_backend) return;
    const auto run = runReport(m_work, {"--db", m_location, "--year", "2004", "--out-dir", "out"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The month's users' pages first, in one line, then the month page that links them.
    EXPECT_EQ(run.out,
              "Seiten der Benutzer und Client-Rechner geschrieben: 88 in out/vqrlog-2004-03\n"
              "Bericht geschrieben: out/vqrlog-2004-03.html\n"
              "Bericht geschrieben: out/vqrlog-2004.html\n"
              "Bericht geschrieben: out/index.html\n");
    EXPECT_EQ(testing::unresolvedLinks(m_work / "out"), std::vector<std::string>{});
    EXPECT_EQ(contentOf(m_work / "out" / "vqrlog-2004-03.html"),
              testing::reportPage(m_location, testing::kFixtureMonth, testing::kFixtureYear, true));
    EXPECT_TRUE(
        std::filesystem::is_regular_file(m_work / "out" / "vqrlog-2004-03" /
                                         "benutzer-_3cscript_3ealert_281_29_3c_2fscript_3e.html"));
    const auto year = contentOf(m_work / "out" / "vqrlog-2004.html");
    EXPECT_NE(year.find("<a href=\"vqrlog-2004-03.html\">März</a>"), std::string::npos);
    EXPECT_EQ(year.find("vqrlog-2004-04.html"), std::string::npos);

    // The year page alone links the month pages that lie beside it.
    const auto alone =
        runReport(m_work, {"--db", m_location, "--year", "2004", "--out", "out/again.html"});
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
    EXPECT_EQ(contentOf(m_work / "out" / "again.html"), year);
}

// The scheduled run's call: the database and the folder from the settings file, a relative
// folder beside it; today's month (the fixture's lies long ago) has no rows and is said.
TEST_P(ReportCliTest, RefreshWritesIntoTheFolderOfTheSettings) {
    if (!m_backend) return;
    m_dir.write("work/etc/vqrlog.ini", "[VQRLOG]\nAccessDB=" + m_location + "\nReportDir=seiten\n");
    const auto run = runReport(m_work, {"--refresh", "--config", "etc/vqrlog.ini"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("; seine Seite folgt nach dem ersten Import.\n"), std::string::npos)
        << run.out;
    EXPECT_TRUE(run.out.ends_with("Bericht geschrieben: etc/seiten/index.html\n")) << run.out;
    const auto index = contentOf(m_work / "etc" / "seiten" / "index.html");
    EXPECT_NE(index.find("<td>März</td>"), std::string::npos);  // held, its page not written
    EXPECT_EQ(testing::unresolvedLinks(m_work / "etc" / "seiten"), std::vector<std::string>{});
}

TEST_P(ReportCliTest, RefusesAYearWithoutRowsAndWritesNothing) {
    if (!m_backend) return;
    const auto run = runReport(m_work, {"--db", m_location, "--year", "2003", "--out-dir", "."});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "ERROR: Die Datenbank enthält keine Zeilen für das Jahr 2003; es wurde kein "
              "Bericht geschrieben.\n");
    EXPECT_TRUE(std::filesystem::is_empty(m_work));
}

struct UsageCase {
    std::string name;
    std::vector<std::string> args;
};
class ReportUsage : public ::testing::TestWithParam<UsageCase> {};
TEST_P(ReportUsage, WrongCallsExitWithTwo) {
    const testing::TempDir dir;
    const auto run = runReport(dir.path(), GetParam().args);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}
INSTANTIATE_TEST_SUITE_P(
    Calls, ReportUsage,
    ::testing::Values(
        UsageCase{"no_year", {"--db", "x.db", "--month", "3"}},
        UsageCase{"out_and_out_dir",
                  {"--db", "x.db", "--year", "2004", "--out", "a", "--out-dir", "b"}},
        UsageCase{"month_13", {"--db", "x.db", "--month", "13", "--year", "2004"}},
        UsageCase{"year_not_a_number", {"--db", "x.db", "--month", "3", "--year", "zwei"}},
        UsageCase{"unknown_option", {"--month", "3", "--year", "2004", "--pdf"}},
        UsageCase{"refresh_and_year", {"--db", "x.db", "--refresh", "--year", "2004"}},
        UsageCase{"refresh_and_month", {"--db", "x.db", "--refresh", "--month", "3"}},
        UsageCase{"refresh_and_out", {"--db", "x.db", "--refresh", "--out", "a"}}),
    testing::CaseName{});

// A FIFO left as ./vqrlog.ini would be waited for without end.
TEST(ReportCli, RefusesADefaultSettingsFileThatIsNoRegularFile) {
    const testing::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "vqrlog.ini").c_str(), 0600), 0);
    const auto refused = runReport(dir.path(), {"--month", "3", "--year", "2004"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err.rfind("ERROR: Die Einstellungsdatei ./vqrlog.ini ist keine gewöhnliche "
                                "Datei",
                                0),
              0u)
        << refused.err;
}

TEST(ReportCli, DatabaseThatCannotBeOpenedIsRefused) {
    const testing::TempDir dir;
    const auto missing =
        runReport(dir.path(), {"--db", "none.db", "--month", "3", "--year", "2004"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err.rfind("ERROR: Die Datenbank kann nicht geöffnet werden: none.db", 0), 0u)
        << missing.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "none.db"));  // never created

    const auto noDb = runReport(dir.path(), {"--month", "3", "--year", "2004"});
    EXPECT_EQ(noDb.exitCode, 1);
    EXPECT_EQ(noDb.err, "ERROR: Keine Datenbank angegeben (--db oder AccessDB in ./vqrlog.ini).\n");

    // Nothing listens on port 1; the message shows the URI with its password masked, also
    // where the password holds an "@" or "/" that libpq would read as host or database.
    for (const auto& [uri, shown] : std::vector<std::pair<std::string, std::string>>{
             {"postgresql://u:s3cret@127.0.0.1:1/db", "postgresql://u:***@127.0.0.1:1/db"},
             {"postgresql://u:s3c@ret@127.0.0.1:1/db", "postgresql://u:***@127.0.0.1:1/db"},
             {"postgresql://u:s3c/ret@127.0.0.1:1/db", "postgresql://u:***@127.0.0.1:1/db"},
             {"postgresql://127.0.0.1:1/db?user=u@x&password=s3cret",
              "postgresql://127.0.0.1:1/db?user=u@x&password=***"}}) {
        const auto server = runReport(dir.path(), {"--db", uri, "--month", "3", "--year", "2004"});
        EXPECT_EQ(server.exitCode, 1);
        EXPECT_NE(server.err.find(shown), std::string::npos) << server.err;
        EXPECT_EQ(server.err.find("s3c"), std::string::npos) << server.err;
        EXPECT_EQ(server.err.find("ret@"), std::string::npos) << server.err;
    }
}

}  // namespace
}  // namespace vqrlog
