// vqrlog-report's command in this process, on both backends: what it says on which stream and
// what it leaves behind when a page, the folder or the database fails it. The program as a
// process is report_cli_test's.

#include "report/report_commands.h"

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
                               "\nBericht geschrieben: " + page.string() + "\n"))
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

}  // namespace
}  // namespace vqrlog
