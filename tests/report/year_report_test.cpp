// The year's figures against the months' and SQL on the same database, on both backends, and
// the year page's links and escaping.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "report/format.h"
#include "report/html_page.h"
#include "report/report_fixture.h"
#include "report/year_page.h"

namespace vqrlog {
namespace {

using testing::BackendKind;

// The tests rely on which months the fixture holds: in 2004 only March and May are imported, with
// April as the gap between them, and the third month is December 2003.
class YearReportTest : public testing::ThreeMonthsTest {};

INSTANTIATE_TEST_SUITE_P(Backends, YearReportTest, ::testing::ValuesIn(testing::kAllBackends),
                         [](const auto& row) { return testing::backendName(row.param); });

// Each month's figures in the year are compared with a separate collectMonth run, and their sums
// then with the year's totals, so a month counted twice or left out shows up.
TEST_P(YearReportTest, EachMonthShowsWhatItsOwnReportCounts) {
    if (!m_backend) return;
    const auto year = report::collectYear(*m_database, 2004);
    report::MonthFigures sum;
    for (int month = 1; month <= 12; ++month) {
        SCOPED_TRACE(month);
        const auto& figures = year.months[static_cast<std::size_t>(month - 1)];
        const auto own = report::collectMonth(*m_database, month, 2004);
        // This asks December 2004 to count as empty too, although it carries rejected lines: those
        // alone do not make a month.
        EXPECT_EQ(figures.empty(), month != 3 && month != 5);
        EXPECT_EQ(year.imported[static_cast<std::size_t>(month - 1)], month == 3 || month == 5);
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
        // December holds the rejected lines of December 2003's monthly files, which name no
        // year; it was never imported, so they are not this year's.
        if (month == 3 || month == 5) sum.rejected += figures.rejected;
    }
    EXPECT_EQ(year.whole.access.count, sum.access.count);
    EXPECT_EQ(year.whole.errors, sum.errors);
    EXPECT_EQ(year.whole.rejected, sum.rejected);
    // The year's users cannot be the sum of the months' users: someone active in March and in May
    // counts once. The expected number is therefore a distinct count over the whole year.
    EXPECT_EQ(year.whole.users,
              std::stoull(m_backend
                              ->query("SELECT count(DISTINCT \"user\") FROM proxy_access WHERE "
                                      "\"user\" <> '' AND datetime >= '2004-01-01 00:00:00' AND "
                                      "datetime < '2005-01-01 00:00:00'")
                              .at(0)));
    EXPECT_TRUE(report::collectYear(*m_database, 2002).empty());
}

// A month never imported shows "–" in each cell and bar and counts in no total; a month
// imported whose lines were all rejected shows its zeros. Without the ledger only rows tell
// that a month was imported.
TEST_P(YearReportTest, AMonthNeverImportedShowsADashAndCountsInNoTotal) {
    if (!m_backend) return;
    // The only line of June cannot be parsed, so the month has a run and one rejected line but no
    // requests, connections or errors.
    m_dir.write("june/PA040601.LOG", "kaputt\r\n");
    testing::importLogs(m_dir / "june", m_location, 6, 2004);
    const auto sql = [&](const std::string& what, const char* table) {
        return std::stoll(
            m_backend
                ->query(fmt::format("SELECT {} FROM {} WHERE datetime >= '2004-01-01 00:00:00' "
                                    "AND datetime < '2005-01-01 00:00:00'",
                                    what, table))
                .at(0));
    };
    const auto requests = sql("count(*)", "proxy_access");
    // Rejected lines are counted by the year of their run, because their rows are not selected by
    // a time of their own. June's line is among them.
    const auto rejected = std::stoll(
        m_backend
            ->query("SELECT count(*) FROM proxy_reject WHERE import_id IN (SELECT id FROM "
                    "proxy_import WHERE year = 2004)")
            .at(0));
    // The row ends with a bar and leaves out the last cell, the rejected lines, because that is
    // the one total that changes once the ledger is dropped. Each check adds its own number.
    const std::string yearRow = fmt::format(
        "2004|{}|{}|{}|{}|{}|{}|", report::swissNumber(requests),
        report::bytesText(sql("coalesce(sum(size), 0)", "proxy_access")),
        report::swissNumber(
            sql("count(DISTINCT \"user\") FILTER (WHERE \"user\" <> '')", "proxy_access")),
        report::percentText(sql("count(*) FILTER (WHERE cached)", "proxy_access"), requests),
        report::swissNumber(sql("count(*)", "proxy_connection")),
        report::swissNumber(sql("count(*)", "proxy_error")));
    const std::string never = "|–|–|–|–|–|–|–";
    // A new connection, since m_database was opened before June was imported.
    auto database = db::openQueryDatabase(m_location);
    ASSERT_TRUE(database) << database.error();

    auto page = report::renderYearPage(report::collectYear(**database, 2004), {});
    auto rows = testing::tableRows(page, "months");
    // Twelve months and the year's row. It is an ASSERT because the lines below index up to
    // rows[12].
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows[3], "April" + never);  // between two months imported
    // June's single dash is the cache share, which has no value when there are no requests; the
    // other cells are real zeros. A month never imported has dashes in all seven cells.
    EXPECT_EQ(rows[5], "Juni|0|0 B|0|–|0|0|1");
    EXPECT_EQ(rows[11], "Dezember" + never);  // holds rejects of December 2003's monthly files
    EXPECT_EQ(rows[12], yearRow + report::swissNumber(rejected));
    for (const char* bar : {"<title>April 2004: –</title>", "<title>Juni 2004: 0</title>",
                            "<title>Juni 2004: 0 B</title>"})
        EXPECT_NE(page.find(bar), std::string::npos) << bar;
    // The search text is left open at the end, so it would find both a "0" of the requests and a
    // "0 B" of the bytes.
    EXPECT_EQ(page.find("<title>April 2004: 0"), std::string::npos);
    EXPECT_NE(
        page.find("id=\"kpi-rejected\"><div class=\"v\">" + report::swissNumber(rejected) + "<"),
        std::string::npos);

    // The readers' snapshots would hold the tables the test drops.
    database.value().reset();
    m_database.reset();
    m_backend->exec("DROP TABLE proxy_import_file");
    m_backend->exec("DROP TABLE proxy_import");
    database = db::openQueryDatabase(m_location);
    ASSERT_TRUE(database) << database.error();
    page = report::renderYearPage(report::collectYear(**database, 2004), {});
    rows = testing::tableRows(page, "months");
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_TRUE(rows[2].starts_with("März|")) << rows[2];
    EXPECT_NE(rows[2], "März" + never);
    EXPECT_EQ(rows[3], "April" + never);
    EXPECT_EQ(rows[5], "Juni" + never);
    // Without the ledger nothing ties June's rejected line to 2004, so the total is one less than
    // before, while the other cells of the row stay the same.
    EXPECT_EQ(rows[12], yearRow + report::swissNumber(rejected - 1));
}

// A monthly log's name carries no year: its rejected lines belong to the month of the run that
// stored them, not to that month of every year; only lines stored before the ledger, which
// have no run, go by their file's name.
TEST_P(YearReportTest, RejectedLinesBelongToTheMonthOfTheirRun) {
    if (!m_backend) return;
    // March now exists in two years, so lines assigned by the month alone would be counted in
    // both.
    testing::importGeneratedMonth(m_dir, m_location, 3, 2003, 1500);
    const auto ofRuns = [&](int month, int year) {
        return std::stoll(m_backend
                              ->query(fmt::format("SELECT count(*) FROM proxy_reject WHERE "
                                                  "import_id IN (SELECT id FROM proxy_import "
                                                  "WHERE month = {} AND year = {})",
                                                  month, year))
                              .at(0));
    };
    // Both counts must be above zero and differ; otherwise a report that mixed up the two years
    // could still pass.
    ASSERT_GT(ofRuns(3, 2003), 0);
    ASSERT_GT(ofRuns(3, 2004), 0);
    ASSERT_NE(ofRuns(3, 2003), ofRuns(3, 2004));
    // Checks the same number where it is shown in three places: March's own report, index 2 of the
    // year, and April's report, which carries March as its previous month. An ASSERT that fails in
    // here ends only the lambda, not the test.
    const auto check = [&](std::int64_t beforeTheLedger) {
        auto database = db::openQueryDatabase(m_location);
        ASSERT_TRUE(database) << database.error();
        for (const int year : {2003, 2004}) {
            SCOPED_TRACE(year);
            const auto expected = ofRuns(3, year) + beforeTheLedger;
            EXPECT_EQ(report::collectMonth(**database, 3, year).rejected, expected);
            EXPECT_EQ(report::collectYear(**database, year).months[2].rejected, expected);
            const auto april = report::collectMonth(**database, 4, year);
            ASSERT_TRUE(april.previous);
            EXPECT_EQ(april.previous->figures.rejected, expected);
        }
    };
    check(0);
    // The row names no import_id, so it belongs to no run. Its file name gives month 3 but no
    // year, which is why check(1) expects one more line in March of 2003 and of 2004 alike.
    m_backend->exec(
        "INSERT INTO proxy_reject (file, line, kind, text, reason) VALUES "
        "('alt/PA_M_03.LOG', 7, 'PA', 'kaputt', 'vor dem Journal')");
    m_database.reset();
    check(1);
}

TEST_P(YearReportTest, TopUsersCarryTheirMonthsAsSqlGroupsThem) {
    if (!m_backend) return;
    const auto year = report::collectYear(*m_database, 2004);
    ASSERT_FALSE(year.users.empty());
    // The list is cut at kDefaultTopRows; with fewer users in the year it holds them all.
    EXPECT_EQ(year.users.size(), std::min(report::kDefaultTopRows, year.usersDistinct));
    for (std::size_t i = 1; i < year.users.size(); ++i)
        EXPECT_GE(year.users[i - 1].year.bytes, year.users[i].year.bytes);
    for (const auto& user : year.users) {
        SCOPED_TRACE(user.name);
        std::string quoted;
        for (const char c : user.name) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        for (const int month : {3, 5}) {
            const auto& figures = user.months[static_cast<std::size_t>(month - 1)];
            // With coalesce, a user without requests in the month gives "0|0" instead of a NULL
            // sum. The end of the range is month + 1, which works for 3 and 5 but would give month
            // 13 for December.
            EXPECT_EQ(fmt::format("{}|{}", figures.count, figures.bytes),
                      m_backend
                          ->query(fmt::format(
                              "SELECT count(*), coalesce(sum(size), 0) FROM proxy_access WHERE "
                              "\"user\" = '{}' AND datetime >= '2004-{:02}-01 00:00:00' AND "
                              "datetime < '2004-{:02}-01 00:00:00'",
                              quoted, month, month + 1))
                          .at(0));
        }
        // SQL checks only March and May above; this sum over all twelve months also catches bytes
        // placed in another month or missing from the year.
        std::int64_t bytes = 0;
        for (const auto& month : user.months) bytes += month.bytes;
        EXPECT_EQ(bytes, user.year.bytes);
    }
}

TEST_P(YearReportTest, PageLinksTheMonthsBesideItAndShowsMarkupAsText) {
    if (!m_backend) return;
    const auto year = report::collectYear(*m_database, 2004);
    // Index 2 is March, the only month said to have its page beside the year's. May has figures
    // but no page there, so its name must stand as plain text, without a link that leads nowhere.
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
    // Rendering the same figures twice must give the same bytes, so nothing that changes between
    // two calls may go into the page.
    EXPECT_EQ(page, report::renderYearPage(year, beside));
}

}  // namespace
}  // namespace vqrlog
