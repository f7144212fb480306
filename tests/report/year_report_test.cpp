// The year's figures against the months' and SQL on the same database, on both backends, and
// the year page's links and escaping.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "genlogs/log_generator.h"
#include "report/format.h"
#include "report/html_page.h"
#include "report/report_fixture.h"
#include "report/year_page.h"

namespace vqrlog {
namespace {

using testing::BackendKind;

class YearReportTest : public ::testing::TestWithParam<BackendKind> {
  protected:
    void SetUp() override {
        m_backend = testing::makeTestBackend(GetParam(), m_dir);
        if (!m_backend) return;
        m_location = m_backend->createDatabase();
        // March with markup in its logs, May, and December of the year before.
        testing::importFixtureMonth(m_dir, m_location);
        for (const auto& [month, year] : {std::pair{5, 2004}, std::pair{12, 2003}}) {
            const auto logs = m_dir / fmt::format("logs-{}-{}", year, month);
            genlogs::MonthSpec spec{month, year};
            spec.lines = 1500;
            spec.seed = static_cast<std::uint64_t>(month);
            genlogs::generateMonth(logs, spec);
            testing::importLogs(logs, m_location, month, year);
        }
        auto database = db::openQueryDatabase(m_location);
        ASSERT_TRUE(database) << database.error();
        m_database = std::move(database.value());
    }

    testing::TempDir m_dir;
    std::unique_ptr<testing::TestBackend> m_backend;
    std::string m_location;
    std::unique_ptr<db::QueryDatabase> m_database;
};

INSTANTIATE_TEST_SUITE_P(Backends, YearReportTest, ::testing::ValuesIn(testing::kAllBackends),
                         [](const auto& row) { return testing::backendName(row.param); });

TEST_P(YearReportTest, EachMonthShowsWhatItsOwnReportCounts) {
    if (!m_backend) return;
    const auto year = report::collectYear(*m_database, 2004);
    report::MonthFigures sum;
    for (int month = 1; month <= 12; ++month) {
        SCOPED_TRACE(month);
        const auto& figures = year.months[static_cast<std::size_t>(month - 1)];
        const auto own = report::collectMonth(*m_database, month, 2004);
        EXPECT_EQ(figures.empty(), month != 3 && month != 5);
        EXPECT_EQ(figures.access.count, own.access.count);
        EXPECT_EQ(figures.access.bytes, own.access.bytes);
        EXPECT_EQ(figures.cached.count, own.cached.count);
        EXPECT_EQ(figures.users, own.distinctUsers);
        EXPECT_EQ(figures.connections.count, own.connections.count);
        EXPECT_EQ(figures.connections.bytes, own.connections.bytes);
        EXPECT_EQ(figures.userEvents, own.userEvents);
        EXPECT_EQ(figures.errors, own.errors);
        EXPECT_EQ(figures.rejected, own.rejected);
        sum.access.count += figures.access.count;
        sum.errors += figures.errors;
        sum.rejected += figures.rejected;
    }
    EXPECT_EQ(year.whole.access.count, sum.access.count);
    EXPECT_EQ(year.whole.errors, sum.errors);
    EXPECT_EQ(year.whole.rejected, sum.rejected);
    EXPECT_EQ(year.whole.users,
              std::stoull(m_backend
                              ->query("SELECT count(DISTINCT \"user\") FROM proxy_access WHERE "
                                      "\"user\" <> '' AND datetime >= '2004-01-01 00:00:00' AND "
                                      "datetime < '2005-01-01 00:00:00'")
                              .at(0)));
    EXPECT_TRUE(report::collectYear(*m_database, 2002).empty());
}

TEST_P(YearReportTest, TopUsersCarryTheirMonthsAsSqlGroupsThem) {
    if (!m_backend) return;
    const auto year = report::collectYear(*m_database, 2004);
    ASSERT_FALSE(year.users.empty());
    EXPECT_EQ(year.users.size(), std::min(report::kTopRows, year.usersDistinct));
    for (std::size_t i = 1; i < year.users.size(); ++i)
        EXPECT_GE(year.users[i - 1].year.bytes, year.users[i].year.bytes);
    for (const auto& user : year.users) {
        SCOPED_TRACE(user.name);
        std::string quoted;
        for (const char c : user.name) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        for (const int month : {3, 5}) {
            const auto& figures = user.months[static_cast<std::size_t>(month - 1)];
            EXPECT_EQ(fmt::format("{}|{}", figures.count, figures.bytes),
                      m_backend
                          ->query(fmt::format(
                              "SELECT count(*), coalesce(sum(size), 0) FROM proxy_access WHERE "
                              "\"user\" = '{}' AND datetime >= '2004-{:02}-01 00:00:00' AND "
                              "datetime < '2004-{:02}-01 00:00:00'",
                              quoted, month, month + 1))
                          .at(0));
        }
        std::int64_t bytes = 0;
        for (const auto& month : user.months) bytes += month.bytes;
        EXPECT_EQ(bytes, user.year.bytes);
    }
}

TEST_P(YearReportTest, PageLinksTheMonthsBesideItAndShowsMarkupAsText) {
    if (!m_backend) return;
    const auto year = report::collectYear(*m_database, 2004);
    std::array<bool, 12> beside{};
    beside[2] = true;
    const auto page = report::renderYearPage(year, beside);
    EXPECT_NE(page.find("<a href=\"vqrlog-2004-03.html\">März</a>"), std::string::npos);
    EXPECT_EQ(page.find("vqrlog-2004-05.html"), std::string::npos);
    EXPECT_NE(page.find("<td>Mai</td>"), std::string::npos);
    // The fixture's user "<script>alert(1)</script>" moved the most bytes of the year.
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(page.find("Content-Security-Policy"), std::string::npos);
    EXPECT_EQ(page, report::renderYearPage(year, beside));
}

}  // namespace
}  // namespace vqrlog
