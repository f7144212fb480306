// vqrlog-report's command in this process, on both backends: what it says on which stream and
// what it leaves behind when a page, the folder or the database fails it. The program as a
// process is report_cli_test's.

#include "report/report_commands.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/exit_status.h"
#include "report/html_page.h"
#include "report/report_fixture.h"

namespace vqrlog {
namespace {

using testing::BackendKind;

// What a command says, caught in files of the test's own.
class CaughtMessages {
  public:
    report::Messages messages() const { return {m_out.get(), m_err.get()}; }
    std::string out() const { return contentOf(m_out.get()); }
    std::string err() const { return contentOf(m_err.get()); }

  private:
    using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
    static std::string contentOf(std::FILE* file) {
        std::fflush(file);
        std::rewind(file);
        std::string text;
        for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
            text.push_back(static_cast<char>(c));
        return text;
    }
    File m_out{std::tmpfile(), std::fclose};
    File m_err{std::tmpfile(), std::fclose};
};

class ReportCommandTest : public testing::FixtureMonthTest {
  protected:
    // The report of the fixture's year (month 0) or of one month, into the folder `outDir`.
    int report(int month, const std::filesystem::path& outDir) {
        report::ReportRequest request;
        request.db = m_location;
        request.month = month;
        request.year = testing::kFixtureYear;
        request.outDir = outDir.string();
        return report::writeReport(request, m_caught.messages());
    }

    // The scheduled run's refresh on the day `now`, into `outDir` (none: the settings').
    int refresh(const DateTime& now, const std::filesystem::path& outDir) {
        report::ReportRequest request;
        request.db = m_location;
        request.refresh = true;
        request.now = now;
        request.outDir = outDir.string();
        return report::writeReport(request, m_caught.messages());
    }

    CaughtMessages m_caught;
};

INSTANTIATE_TEST_SUITE_P(Backends, ReportCommandTest, ::testing::ValuesIn(testing::kAllBackends),
                         [](const auto& row) { return testing::backendName(row.param); });

TEST_P(ReportCommandTest, SaysThePageItWroteOnItsOutputAndNothingOnItsErrors) {
    if (!m_backend) return;
    const auto out = m_dir / "out";
    ASSERT_EQ(report(testing::kFixtureMonth, out), kExitDone) << m_caught.err();
    const auto page = out / "vqrlog-2004-03.html";
    // The users' pages, thousands in a month, in one line before the month page that links them.
    const std::string said = m_caught.out();
    EXPECT_EQ(said.rfind("Seiten der Benutzer und Client-Rechner geschrieben: ", 0), 0u) << said;
    EXPECT_TRUE(said.ends_with(" in " + (out / "vqrlog-2004-03").string() +
                               "\nBericht geschrieben: " + page.string() +
                               "\nBericht geschrieben: " + (out / "index.html").string() + "\n"))
        << said;
    EXPECT_EQ(m_caught.err(), "");
    auto database = db::openQueryDatabase(m_location);
    ASSERT_TRUE(database) << database.error();
    EXPECT_EQ(
        testing::fileBytes(page),
        report::renderPage(
            report::collectMonth(**database, testing::kFixtureMonth, testing::kFixtureYear), true));
}

// The year page links the month pages beside it, so it comes last: a month page that can't be
// written stops the command before the year page could link a page that isn't there.
TEST_P(ReportCommandTest, AYearStopsAtAMonthPageItCannotWriteAndWritesNoYearPage) {
    if (!m_backend) return;
    const auto out = m_dir / "out";
    const auto inTheWay = out / "vqrlog-2004-03.html";
    std::filesystem::create_directories(inTheWay);
    EXPECT_EQ(report(0, out), kExitRefused);
    EXPECT_EQ(m_caught.err().rfind(
                  "ERROR: Der Bericht kann nicht geschrieben werden: " + inTheWay.string(), 0),
              0u)
        << m_caught.err();
    // The users' pages, written before the month page that links them, are said; no page is.
    EXPECT_EQ(m_caught.out().find("Bericht geschrieben"), std::string::npos) << m_caught.out();
    EXPECT_FALSE(std::filesystem::exists(out / "vqrlog-2004.html"));
}

TEST_P(ReportCommandTest, AFolderThatCannotBeMadeIsRefused) {
    if (!m_backend) return;
    const auto file = m_dir.write("out", "a file where the folder would go");
    EXPECT_EQ(report(0, file), kExitRefused);
    EXPECT_EQ(m_caught.err().rfind("ERROR: Der Ordner " + file.string() +
                                       " kann nicht angelegt "
                                       "werden: ",
                                   0),
              0u)
        << m_caught.err();
    EXPECT_EQ(m_caught.out(), "");
}

TEST_P(ReportCommandTest, ADatabaseThatCannotBeReadIsRefusedAndNoPageWritten) {
    if (!m_backend) return;
    m_backend->exec("DROP TABLE proxy_error");
    const auto out = m_dir / "out";
    for (const int month : {testing::kFixtureMonth, 0}) {
        SCOPED_TRACE(month);
        EXPECT_EQ(report(month, out), kExitRefused);
        EXPECT_EQ(m_caught.err().rfind("ERROR: Die Datenbank kann nicht gelesen werden: ", 0), 0u)
            << m_caught.err();
        EXPECT_TRUE(std::filesystem::is_empty(out));
    }
}

// Every page a folder holds links only files that are there: the index, the year page, the
// month page and its users' pages, whichever command wrote them.
TEST_P(ReportCommandTest, EveryLinkInTheFolderResolves) {
    if (!m_backend) return;
    const auto out = m_dir / "out";
    ASSERT_EQ(report(testing::kFixtureMonth, out), kExitDone) << m_caught.err();
    EXPECT_EQ(testing::unresolvedLinks(out), std::vector<std::string>{});
    const auto index = testing::fileBytes(out / "index.html");
    EXPECT_NE(index.find("<a href=\"vqrlog-2004-03.html\">März</a>"), std::string::npos);
    EXPECT_EQ(index.find("vqrlog-2004.html"), std::string::npos);  // not written (yet)

    ASSERT_EQ(report(0, out), kExitDone) << m_caught.err();
    EXPECT_EQ(testing::unresolvedLinks(out), std::vector<std::string>{});
    EXPECT_NE(testing::fileBytes(out / "index.html").find("<a href=\"vqrlog-2004.html\">"),
              std::string::npos);
}

// The hourly run writes the running month, its year and the index; on the first of a month
// the month just ended too, and a month without rows yet is said, not refused.
TEST_P(ReportCommandTest, RefreshWritesTheRunningMonthItsYearAndTheIndex) {
    if (!m_backend) return;
    const auto out = m_dir / "pages";
    ASSERT_EQ(refresh({2004, 3, 15, 10, 5, 0}, out), kExitDone) << m_caught.err();
    EXPECT_EQ(m_caught.err(), "");
    for (const char* file : {"vqrlog-2004-03.html", "vqrlog-2004.html", "index.html"})
        EXPECT_TRUE(std::filesystem::is_regular_file(out / file)) << file;
    EXPECT_TRUE(std::filesystem::is_directory(out / "vqrlog-2004-03"));
    EXPECT_EQ(testing::unresolvedLinks(out), std::vector<std::string>{});
    auto database = db::openQueryDatabase(m_location);
    ASSERT_TRUE(database) << database.error();
    EXPECT_EQ(testing::fileBytes(out / "vqrlog-2004-03.html"),
              report::renderPage(report::collectMonth(**database, 3, 2004), true));

    const auto later = m_dir / "later";
    ASSERT_EQ(refresh({2004, 4, 1, 0, 5, 0}, later), kExitDone) << m_caught.err();
    EXPECT_NE(m_caught.out().find("Keine Zeilen für April 2004; seine Seite folgt nach dem "
                                  "ersten Import.\n"),
              std::string::npos)
        << m_caught.out();
    EXPECT_TRUE(std::filesystem::is_regular_file(later / "vqrlog-2004-03.html"));
    EXPECT_FALSE(std::filesystem::exists(later / "vqrlog-2004-04.html"));
    EXPECT_TRUE(std::filesystem::is_regular_file(later / "index.html"));

    // Later in April, March is left as it was written.
    const auto april = m_dir / "april";
    ASSERT_EQ(refresh({2004, 4, 2, 0, 5, 0}, april), kExitDone) << m_caught.err();
    EXPECT_FALSE(std::filesystem::exists(april / "vqrlog-2004-03.html"));
    EXPECT_TRUE(std::filesystem::is_regular_file(april / "vqrlog-2004.html"));
    EXPECT_EQ(testing::unresolvedLinks(april), std::vector<std::string>{});
}

// With a retention set, the scheduled run lets the pages of the months it lets go go as well.
TEST_P(ReportCommandTest, RefreshLetsThePagesOfMonthsTheRetentionLetsGoGo) {
    if (!m_backend) return;
    const auto out = m_dir / "pages";
    for (const char* old : {"vqrlog-2003-11.html", "vqrlog-2003-11/benutzer-anna.html",
                            "vqrlog-2003.html", "vqrlog-2004-01.html"})
        m_dir.write(std::string("pages/") + old, "alt");
    const auto settingsWith = [&](std::string_view keep) {
        return m_dir
            .write("etc/vqrlog.ini", fmt::format("[VQRLOG]\nAccessDB={}\nReportDir={}\n"
                                                 "KeepMonths={}\n",
                                                 m_location, out.string(), keep))
            .string();
    };
    report::ReportRequest request;
    request.refresh = true;
    request.now = DateTime{2004, 3, 15, 10, 5, 0};
    request.settingsFile = settingsWith("x");
    EXPECT_EQ(report::writeReport(request, m_caught.messages()), kExitRefused);
    EXPECT_NE(m_caught.err().find("KeepMonths=x"), std::string::npos) << m_caught.err();
    EXPECT_TRUE(std::filesystem::exists(out / "vqrlog-2003-11.html"));

    // Two months before March: January 2004 is the first month kept.
    request.settingsFile = settingsWith("2");
    ASSERT_EQ(report::writeReport(request, m_caught.messages()), kExitDone) << m_caught.err();
    EXPECT_NE(m_caught.out().find("Seiten der Monate vor 01/2004 entfernt (KeepMonths=2): 3\n"),
              std::string::npos)
        << m_caught.out();
    for (const char* gone : {"vqrlog-2003-11.html", "vqrlog-2003-11", "vqrlog-2003.html"})
        EXPECT_FALSE(std::filesystem::exists(out / gone)) << gone;
    for (const char* kept : {"vqrlog-2004-01.html", "vqrlog-2004-03.html", "index.html"})
        EXPECT_TRUE(std::filesystem::exists(out / kept)) << kept;
}

// Without a folder given or set, the scheduled run writes nothing and says so, without failing.
TEST_P(ReportCommandTest, RefreshWithoutAFolderWritesNothing) {
    if (!m_backend) return;
    const auto settings = m_dir.write("etc/vqrlog.ini", "[VQRLOG]\nAccessDB=" + m_location + "\n");
    report::ReportRequest request;
    request.refresh = true;
    request.settingsFile = settings.string();
    EXPECT_EQ(report::writeReport(request, m_caught.messages()), kExitDone);
    EXPECT_EQ(m_caught.out().rfind("Kein Ordner für die Seiten (--out-dir oder ReportDir in ", 0),
              0u)
        << m_caught.out();
    EXPECT_EQ(m_caught.err(), "");
    EXPECT_EQ(
        std::vector<std::filesystem::path>(std::filesystem::directory_iterator(m_dir / "etc"), {}),
        std::vector<std::filesystem::path>{settings});
}

}  // namespace
}  // namespace vqrlog
