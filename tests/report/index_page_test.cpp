// The index of a folder of pages, on both backends: each month's figures as its year page
// shows them, only the months the database holds, and links only to pages that lie beside it.

#include "report/index_page.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "report/index_report.h"
#include "report/report_fixture.h"
#include "report/year_page.h"

namespace vqrlog {
namespace {

using testing::BackendKind;

class IndexPageTest : public testing::ThreeMonthsTest {};

INSTANTIATE_TEST_SUITE_P(Backends, IndexPageTest, ::testing::ValuesIn(testing::kAllBackends),
                         [](const auto& row) { return testing::backendName(row.param); });

// The index and the year page must never disagree: each month the index lists shows the row
// the year page shows for it, and only the months the database holds are listed.
TEST_P(IndexPageTest, ListsTheMonthsHeldWithTheFiguresOfTheirYearPage) {
    if (!m_backend) return;
    const auto index = report::collectIndex(*m_database);
    ASSERT_EQ(index.years.size(), 2u);
    EXPECT_EQ(index.years[0].year, 2004);  // newest first
    EXPECT_EQ(index.years[1].year, 2003);
    const auto page = report::renderIndexPage(index, [](std::string_view) { return false; });
    for (const auto& [year, held] :
         {std::pair{2004, std::set<int>{3, 5}}, std::pair{2003, std::set<int>{12}}}) {
        SCOPED_TRACE(year);
        const auto yearRows = testing::tableRows(
            report::renderYearPage(report::collectYear(*m_database, year), {}), "months");
        ASSERT_EQ(yearRows.size(), 13u);
        std::vector<std::string> expected;
        for (const int month : held)
            expected.push_back(yearRows[static_cast<std::size_t>(month - 1)]);
        expected.push_back(yearRows[12]);  // the year's own row
        EXPECT_EQ(testing::tableRows(page, "months-" + std::to_string(year)), expected);
    }
    // A year read already, for its page, is taken as it is.
    auto read = report::collectYear(*m_database, 2004);
    read.months[2].errors = 4711;
    const auto reused = report::collectIndex(*m_database, {read});
    EXPECT_EQ(reused.years[0].months[2].errors, 4711);
}

TEST_P(IndexPageTest, LinksOnlyThePagesBesideItAndShowsNoMarkup) {
    if (!m_backend) return;
    const auto index = report::collectIndex(*m_database);
    const auto page = report::renderIndexPage(index, [](std::string_view file) {
        return file == "vqrlog-2004-03.html" || file == "vqrlog-2003.html";
    });
    EXPECT_NE(page.find("<a href=\"vqrlog-2004-03.html\">März</a>"), std::string::npos);
    EXPECT_NE(page.find("<td>Mai</td>"), std::string::npos);
    EXPECT_EQ(page.find("vqrlog-2004-05.html"), std::string::npos);
    EXPECT_EQ(page.find("vqrlog-2004.html"), std::string::npos);
    EXPECT_NE(page.find("<a href=\"vqrlog-2003.html\">Die Monate 2003 im Vergleich</a>"),
              std::string::npos);
    EXPECT_NE(page.find("<b><a href=\"vqrlog-2003.html\">2003</a></b>"), std::string::npos);
    EXPECT_NE(page.find("Alle Monate der Datenbank: Dezember 2003 bis Mai 2004"),
              std::string::npos);
    EXPECT_NE(page.find("<a href=\"#jahr-2003\">2003</a>"), std::string::npos);
    EXPECT_NE(page.find("<section id=\"jahr-2003\">"), std::string::npos);
    EXPECT_NE(page.find("Content-Security-Policy"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
}

class EmptyIndexTest : public ::testing::TestWithParam<BackendKind> {};

INSTANTIATE_TEST_SUITE_P(Backends, EmptyIndexTest, ::testing::ValuesIn(testing::kAllBackends),
                         [](const auto& row) { return testing::backendName(row.param); });

// A database the import has only made holds no year: the index says so rather than failing.
TEST_P(EmptyIndexTest, SaysTheDatabaseHoldsNoMonthYet) {
    testing::TempDir dir;
    const auto backend = testing::makeTestBackend(GetParam(), dir);
    if (!backend) return;
    auto database = db::openQueryDatabase(backend->createDatabase());
    ASSERT_TRUE(database) << database.error();
    const auto index = report::collectIndex(**database);
    EXPECT_TRUE(index.empty());
    const auto page = report::renderIndexPage(index, [](std::string_view) { return true; });
    EXPECT_NE(page.find("Die Datenbank enthält noch keinen Monat."), std::string::npos);
}

}  // namespace
}  // namespace vqrlog
