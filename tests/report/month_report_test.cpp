// The report of a month against SQL on the same database, on both backends: its figures, its
// safety against markup in the logs, the ledger, and one page for the same data everywhere.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <regex>

#include "report/calendar_words.h"
#include "report/format.h"
#include "report/html_page.h"
#include "report/ranking.h"
#include "report/report_fixture.h"

namespace vqrlog {
namespace {

using report::bytesText;
using report::swissNumber;
using testing::BackendKind;
using testing::kFixtureMonth;
using testing::kFixtureYear;

constexpr const char* kMonthRange =
    "datetime >= '2004-03-01 00:00:00' AND datetime < '2004-04-01 00:00:00'";

// The text of the element with `id` up to its first closing tag, e.g. a KPI's value.
std::string kpiValue(const std::string& page, const std::string& id) {
    const std::regex pattern("id=\"kpi-" + id + "\"><div class=\"v\">([^<]*)<");
    std::smatch match;
    if (!std::regex_search(page, match, pattern)) return "(no kpi " + id + ")";
    return match[1];
}

// The change shown under the key figure `id`: its title and its text joined by "|", or "" when
// the page shows none.
std::string changeOf(const std::string& page, const std::string& id) {
    const std::regex pattern("id=\"change-" + id + "\" title=\"([^\"]*)\">([^<]*)<");
    std::smatch match;
    if (!std::regex_search(page, match, pattern)) return "";
    return match[1].str() + "|" + match[2].str();
}

class MonthReportTest : public testing::FixtureMonthTest {
  protected:
    std::int64_t number(const std::string& sql) { return std::stoll(m_backend->query(sql).at(0)); }

    // The overview's figures of a month as SQL counts them; a rejected line by the run that
    // stored it, each file of these tests being named for the month it was imported as.
    report::KeyFigures sqlFigures(int month, int year) {
        const std::string range = fmt::format(
            "datetime >= '{:04}-{:02}-01 00:00:00' AND datetime < '{:04}-{:02}-01 00:00:00'", year,
            month, month == 12 ? year + 1 : year, month % 12 + 1);
        const auto count = [&](const char* table) {
            return number(fmt::format("SELECT count(*) FROM {} WHERE {}", table, range));
        };
        const auto access = [&](const char* what) {
            return number(fmt::format("SELECT {} FROM proxy_access WHERE {}", what, range));
        };
        report::KeyFigures f;
        f.access = {count("proxy_access"), access("coalesce(sum(size), 0)")};
        f.cached = {access("count(*) FILTER (WHERE cached)"),
                    access("coalesce(sum(size) FILTER (WHERE cached), 0)")};
        f.users = access("count(DISTINCT \"user\") FILTER (WHERE \"user\" <> '')");
        f.hosts = access("count(DISTINCT host)");
        f.connections = count("proxy_connection");
        f.userEvents = count("proxy_user");
        f.errors = count("proxy_error");
        f.rejected =
            number(fmt::format("SELECT count(*) FROM proxy_reject WHERE import_id IN "
                               "(SELECT id FROM proxy_import WHERE month = {} AND year = {})",
                               month, year));
        return f;
    }
    // Binary order of names on both backends, as the report sorts.
    std::string byName(const char* column) const {
        return GetParam() == BackendKind::PostgreSQL ? fmt::format("{} COLLATE \"C\"", column)
                                                     : column;
    }
};

INSTANTIATE_TEST_SUITE_P(Backends, MonthReportTest, ::testing::ValuesIn(testing::kAllBackends),
                         [](const auto& row) { return testing::backendName(row.param); });

TEST_P(MonthReportTest, OverviewFiguresMatchSql) {
    if (!m_backend) return;
    const std::string page = testing::reportPage(m_location);
    const auto count = [&](const std::string& table) {
        return swissNumber(
            number(fmt::format("SELECT count(*) FROM {} WHERE {}", table, kMonthRange)));
    };
    EXPECT_EQ(kpiValue(page, "requests"), count("proxy_access"));
    EXPECT_EQ(kpiValue(page, "connections"), count("proxy_connection"));
    EXPECT_EQ(kpiValue(page, "user-events"), count("proxy_user"));
    EXPECT_EQ(kpiValue(page, "errors"), count("proxy_error"));
    EXPECT_EQ(
        kpiValue(page, "bytes"),
        bytesText(number(fmt::format("SELECT sum(size) FROM proxy_access WHERE {}", kMonthRange))));
    EXPECT_EQ(kpiValue(page, "users"),
              swissNumber(number(fmt::format("SELECT count(DISTINCT \"user\") FROM proxy_access "
                                             "WHERE \"user\" <> '' AND {}",
                                             kMonthRange))));
    EXPECT_EQ(kpiValue(page, "hosts"),
              swissNumber(number(fmt::format(
                  "SELECT count(DISTINCT host) FROM proxy_access WHERE {}", kMonthRange))));
    // Every line the import turned down came from a file of this month.
    EXPECT_EQ(kpiValue(page, "rejected"), swissNumber(m_backend->countRows("proxy_reject")));
}

TEST_P(MonthReportTest, TablesMatchSqlGroupings) {
    if (!m_backend) return;
    const std::string page = testing::reportPage(m_location);

    std::vector<std::string> days;
    for (const auto& row : m_backend->query(
             fmt::format("SELECT substr(CAST(datetime AS text), 9, 2), count(*), sum(size) "
                         "FROM proxy_access WHERE {} GROUP BY 1 ORDER BY 1",
                         kMonthRange))) {
        const auto a = row.find('|'), b = row.rfind('|');
        days.push_back(fmt::format("{}.03.2004|{}|{}", row.substr(0, a),
                                   swissNumber(std::stoll(row.substr(a + 1, b - a - 1))),
                                   bytesText(std::stoll(row.substr(b + 1)))));
    }
    EXPECT_EQ(testing::tableRows(page, "chart-access-days-table"), days);

    std::vector<std::string> users;
    int rank = 0;
    for (const auto& row : m_backend->query(
             fmt::format("SELECT \"user\", count(*), sum(size) FROM proxy_access WHERE {} "
                         "GROUP BY \"user\" ORDER BY 3 DESC, 2 DESC, {} LIMIT 20",
                         kMonthRange, byName("\"user\"")))) {
        const auto a = row.find('|'), b = row.rfind('|');
        const std::string name = row.substr(0, a);
        users.push_back(fmt::format("{}|{}|{}|{}", ++rank,
                                    name.empty() ? "(ohne Benutzer)" : report::htmlEscaped(name),
                                    swissNumber(std::stoll(row.substr(a + 1, b - a - 1))),
                                    bytesText(std::stoll(row.substr(b + 1)))));
    }
    auto shown = testing::tableRows(page, "top-users");
    for (auto& row : shown) row = row.substr(0, row.rfind('|'));  // without the share
    EXPECT_EQ(shown, users);

    std::vector<std::string> messages;
    rank = 0;
    const auto errors =
        number(fmt::format("SELECT count(*) FROM proxy_error WHERE {}", kMonthRange));
    for (const auto& row : m_backend->query(
             fmt::format("SELECT error, count(*) FROM proxy_error WHERE {} GROUP BY error "
                         "ORDER BY 2 DESC, {} LIMIT 10",
                         kMonthRange, byName("error")))) {
        const auto bar = row.rfind('|');
        const auto n = std::stoll(row.substr(bar + 1));
        messages.push_back(fmt::format("{}|{}|{}|{}", ++rank,
                                       report::htmlEscaped(row.substr(0, bar)), swissNumber(n),
                                       report::percentText(n, errors)));
    }
    EXPECT_EQ(testing::tableRows(page, "top-errors"), messages);
}

TEST_P(MonthReportTest, MarkupFromTheLogsShowsAsText) {
    if (!m_backend) return;
    const std::string page = testing::reportPage(m_location);
    EXPECT_NE(page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                        "'none'; style-src 'unsafe-inline'; img-src data:\">"),
              std::string::npos);
    // The page itself holds no script, no image and no element from the logs.
    for (const char* element : {"<script", "<img", "<svg/", "<b>host"})
        EXPECT_EQ(page.find(element), std::string::npos) << element;
    for (const char* shown : {"&lt;script&gt;alert(1)&lt;/script&gt;",              // user
                              "&lt;b&gt;host&lt;/b&gt;",                            // client host
                              "&lt;script&gt;alert(&quot;e&quot;)&lt;/script&gt;",  // error
                              "&quot;&gt;&lt;svg/onload=alert(3)&gt;",              // failed login
                              "&lt;img src=x onerror=alert(2)&gt; and a damaged"})  // reject
        EXPECT_NE(page.find(shown), std::string::npos) << shown;
    // The site of the hostile URL, and in a bar's SVG title the day it fell on.
    EXPECT_NE(page.find("<td class=\"t\">evil.example</td>"), std::string::npos);
    // The rejected line is cut to 120 characters.
    EXPECT_NE(page.find("well behind its h…</code>"), std::string::npos);
}

// A right-to-left override from a log turns only its own text around: the text stands in
// <bdi>, whose end ends the override. Texts without such a character come as before.
TEST_P(MonthReportTest, ADirectionControlFromTheLogsTurnsOnlyItsOwnText) {
    if (!m_backend) return;
    EXPECT_EQ(testing::reportPage(m_location).find("<bdi>"), std::string::npos);
    const std::string rlo = "\u202E";
    m_dir.write("april/PA040401.LOG",
                "10.0.0.1 - evil" + rlo +
                    "gpj.exe [01/Apr/2004:10:00:00 +0100] \"GET http://x.example/ HTTP/1.0\" "
                    "200 10 -\r\nkaputt " +
                    rlo + "txet\r\n");
    testing::importLogs(m_dir / "april", m_location, 4, 2004);

    const std::string page = testing::reportPage(m_location, 4, 2004);
    EXPECT_NE(page.find("<td class=\"t\"><bdi>evil" + rlo + "gpj.exe</bdi></td>"),
              std::string::npos);
    EXPECT_NE(page.find(": <code><bdi>kaputt " + rlo + "txet</bdi></code>"), std::string::npos);
    // Every override on the page stands in its own <bdi>.
    EXPECT_EQ(std::regex_replace(page, std::regex("<bdi>[^<]*</bdi>"), "").find(rlo),
              std::string::npos);
}

TEST_P(MonthReportTest, LedgerShowsTheFilesReadOrSaysItIsNotKept) {
    if (!m_backend) return;
    // A database made before the ledger existed.
    m_backend->exec("DROP TABLE proxy_import_file");
    m_backend->exec("DROP TABLE proxy_import");
    EXPECT_NE(testing::reportPage(m_location)
                  .find("nicht verzeichnet (diese Datenbank führt "
                        "kein Importprotokoll)"),
              std::string::npos);

    testing::createLedger(*m_backend, GetParam());
    EXPECT_NE(testing::reportPage(m_location)
                  .find("nicht verzeichnet (kein Import dieses "
                        "Monats im Protokoll)"),
              std::string::npos);

    m_backend->exec(
        "INSERT INTO proxy_import (id, month, year, started, finished, program, version, login, "
        "pa_rows, pu_rows, pc_rows, pe_rows, rejected) VALUES "
        "(1, 2, 2004, '2004-03-02 03:00:00', '2004-03-02 03:01:00', 'vqrlog-import', '0.1', "
        "'old', 1, 1, 1, 1, 0), "
        "(2, 3, 2004, '2004-04-02 03:00:00', '2004-04-02 03:05:07', 'vqrlog-import', '0.1.0', "
        "'<i>admin</i>', 1400, 200, 300, 100, 4)");
    m_backend->exec(
        "INSERT INTO proxy_import_file VALUES "
        "(2, '/logs/PU_M_03.LOG', 'PU', 2048, '2004-04-01 00:00:00', 'abcdef0123456789', 200, "
        "1, '2004-03-01 00:10:00', '2004-03-31 23:50:00'), "
        "(2, '/logs/PA_M_03.LOG\"><img src=x>', 'PA', 1536, '2004-04-01 00:00:00', "
        "'\"><b>', 1400, 1, '2004-03-01 00:00:01', '2004-03-31 23:59:59'), "
        "(1, '/logs/PA_M_02.LOG', 'PA', 1, '2004-03-01 00:00:00', 'x', 1, 0, "
        "'2004-02-01 00:00:00', '2004-02-29 00:00:00')");
    // More of the month's files in other folders, one of them as Windows names it, and one
    // named without a folder.
    m_backend->exec(
        "INSERT INTO proxy_import_file VALUES "
        "(2, 'D:\\Proxy Logs\\PE_M_03.LOG', 'PE', 512, '2004-04-01 00:00:00', 'e', 100, 0, "
        "'2004-03-01 00:00:00', '2004-03-31 00:00:00'), "
        "(2, 'PC_M_03.LOG', 'PC', 1024, '2004-04-01 00:00:00', 'c', 300, 2, "
        "'2004-03-01 00:00:00', '2004-03-31 00:00:00'), "
        "(2, '/archiv/2004/PU_M_03.LOG', 'PU', 1, '2004-04-01 00:00:00', 'u', 1, 0, "
        "'2004-03-01 00:00:00', '2004-03-31 00:00:00')");
    const std::string page = testing::reportPage(m_location);
    EXPECT_NE(page.find("Importiert von 02.04.2004 03:00:00 bis 02.04.2004 03:05:07 durch "
                        "<b>&lt;i&gt;admin&lt;/i&gt;</b> mit vqrlog-import 0.1.0: PA 1'400, "
                        "PU 200, PC 300, PE 100 Zeilen, 4 abgewiesen."),
              std::string::npos);
    // Grouped by folder, each said once, the files under it by name; folders and names in the
    // order of their bytes, whichever backend sorts them.
    EXPECT_EQ(testing::tableRows(page, "files"),
              (std::vector<std::string>{
                  "(ohne Ordner)",
                  "PC_M_03.LOG|PC|1.0 KB|01.04.2004 00:00:00|300|2|01.03.2004 00:00:00|"
                  "31.03.2004 00:00:00|c",
                  "/archiv/2004/",
                  "PU_M_03.LOG|PU|1 B|01.04.2004 00:00:00|1|0|01.03.2004 00:00:00|"
                  "31.03.2004 00:00:00|u",
                  "/logs/",
                  "PA_M_03.LOG&quot;&gt;&lt;img src=x&gt;|PA|1.5 KB|01.04.2004 00:00:00|"
                  "1'400|1|01.03.2004 00:00:01|31.03.2004 23:59:59|&quot;&gt;&lt;b&gt;",
                  "PU_M_03.LOG|PU|2.0 KB|01.04.2004 00:00:00|200|1|01.03.2004 00:10:00|"
                  "31.03.2004 23:50:00|abcdef012345…",
                  "D:\\Proxy Logs\\",
                  "PE_M_03.LOG|PE|512 B|01.04.2004 00:00:00|100|0|01.03.2004 00:00:00|"
                  "31.03.2004 00:00:00|e"}));
    // A path breaks only after a separator, never inside a folder's or a file's name.
    EXPECT_NE(page.find("<th colspan=\"9\" class=\"dir\">/<wbr>archiv/<wbr>2004/</th>"),
              std::string::npos);
    EXPECT_NE(page.find("class=\"dir\">D:\\<wbr>Proxy Logs\\</th>"), std::string::npos);
    EXPECT_NE(page.find("<td class=\"file\">PU_M_03.LOG</td>"), std::string::npos);
    const auto files = page.substr(page.find("<table id=\"files\""));
    EXPECT_EQ(files.substr(0, files.find("</table>")).find("class=\"t\""), std::string::npos);
    EXPECT_NE(page.find("<code title=\"&quot;&gt;&lt;b&gt;\">"), std::string::npos);
    // The overview gives their number; the list itself comes after the charts.
    EXPECT_NE(page.find("Gelesene Dateien: <b>5</b>"), std::string::npos);
    EXPECT_GT(page.find("<table id=\"files\""), page.find("id=\"fehler\""));
}

// Each key figure against the calendar month before, both months as SQL counts them: across a
// year's end, and against the fixture's month with its markup and its rows without a user.
// The month before is read by sums alone, which must give what its own report counts.
TEST_P(MonthReportTest, KeyFiguresShowTheirChangeAgainstTheMonthBeforeAsSqlCountsIt) {
    if (!m_backend) return;
    testing::importGeneratedMonth(m_dir, m_location, 12, 2003, 400);
    testing::importGeneratedMonth(m_dir, m_location, 1, 2004, 700);
    testing::importGeneratedMonth(m_dir, m_location, 4, 2004, 300);
    auto database = db::openQueryDatabase(m_location);
    ASSERT_TRUE(database) << database.error();

    struct Pair {
        int month, year, monthBefore, yearBefore;
    };
    for (const Pair& pair : {Pair{1, 2004, 12, 2003}, Pair{4, 2004, kFixtureMonth, kFixtureYear}}) {
        // Named copies: clang 14 captures no structured binding in a lambda.
        const int month = pair.month, year = pair.year;
        const int monthBefore = pair.monthBefore, yearBefore = pair.yearBefore;
        SCOPED_TRACE(fmt::format("{}/{}", month, year));
        const auto now = sqlFigures(month, year);
        const auto before = sqlFigures(monthBefore, yearBefore);
        const auto page = testing::reportPage(m_location, month, year);
        const auto shown = [&](std::string text, const std::string& figureBefore) {
            if (text.empty()) return text;
            return report::htmlEscaped(report::monthTitle(monthBefore, yearBefore) + ": " +
                                       figureBefore) +
                   "|" + text;
        };
        using report::changeText;
        EXPECT_EQ(changeOf(page, "requests"),
                  shown(changeText(now.access.count, before.access.count),
                        swissNumber(before.access.count)));
        EXPECT_EQ(changeOf(page, "bytes"), shown(changeText(now.access.bytes, before.access.bytes),
                                                 bytesText(before.access.bytes)));
        EXPECT_EQ(changeOf(page, "users"),
                  shown(changeText(now.users, before.users), swissNumber(before.users)));
        EXPECT_EQ(changeOf(page, "hosts"),
                  shown(changeText(now.hosts, before.hosts), swissNumber(before.hosts)));
        EXPECT_EQ(changeOf(page, "cache-requests"),
                  shown(report::shareChangeText(now.cached.count, now.access.count,
                                                before.cached.count, before.access.count),
                        report::percentText(before.cached.count, before.access.count)));
        EXPECT_EQ(changeOf(page, "cache-bytes"),
                  shown(report::shareChangeText(now.cached.bytes, now.access.bytes,
                                                before.cached.bytes, before.access.bytes),
                        report::percentText(before.cached.bytes, before.access.bytes)));
        EXPECT_EQ(changeOf(page, "connections"),
                  shown(changeText(now.connections, before.connections),
                        swissNumber(before.connections)));
        EXPECT_EQ(
            changeOf(page, "user-events"),
            shown(changeText(now.userEvents, before.userEvents), swissNumber(before.userEvents)));
        EXPECT_EQ(changeOf(page, "errors"),
                  shown(changeText(now.errors, before.errors), swissNumber(before.errors)));
        EXPECT_EQ(changeOf(page, "rejected"),
                  shown(changeText(now.rejected, before.rejected), swissNumber(before.rejected)));
        EXPECT_NE(page.find(fmt::format("Veränderung gegenüber {}",
                                        report::monthTitle(monthBefore, yearBefore))),
                  std::string::npos);

        const auto report = report::collectMonth(**database, month, year);
        ASSERT_TRUE(report.previous);
        EXPECT_EQ(report.previous->figures,
                  report::collectMonth(**database, monthBefore, yearBefore).keyFigures());
        EXPECT_EQ(report.keyFigures(), now);
    }
    // November 2003 was never imported: December's page compares with nothing.
    const auto december = testing::reportPage(m_location, 12, 2003);
    EXPECT_EQ(december.find("id=\"change-"), std::string::npos);
    EXPECT_EQ(december.find("id=\"changes\""), std::string::npos);
}

// A month imported whose lines were all rejected is held, with no rows: each figure that has
// some now is "neu", a share of nothing shows no change. Without the ledger nothing tells of
// that month, and the month after compares with nothing.
TEST_P(MonthReportTest, AMonthBeforeWithoutRowsIsHeldByTheLedgerAlone) {
    if (!m_backend) return;
    m_dir.write("june/PA040601.LOG", "kaputt\r\n");
    testing::importLogs(m_dir / "june", m_location, 6, 2004);
    testing::importGeneratedMonth(m_dir, m_location, 7, 2004, 300);

    auto page = testing::reportPage(m_location, 7, 2004);
    EXPECT_EQ(changeOf(page, "requests"), "Juni 2004: 0|neu");
    EXPECT_EQ(changeOf(page, "bytes"), "Juni 2004: 0 B|neu");
    EXPECT_EQ(changeOf(page, "cache-requests"), "");
    EXPECT_EQ(changeOf(page, "rejected"),
              "Juni 2004: 1|" + report::changeText(sqlFigures(7, 2004).rejected, 1));

    m_backend->exec("DROP TABLE proxy_import_file");
    m_backend->exec("DROP TABLE proxy_import");
    page = testing::reportPage(m_location, 7, 2004);
    EXPECT_EQ(page.find("id=\"change-"), std::string::npos);
    EXPECT_EQ(page.find("id=\"changes\""), std::string::npos);
}

TEST_P(MonthReportTest, MonthWithoutRowsHasNothingToShow) {
    if (!m_backend) return;
    auto database = db::openQueryDatabase(m_location);
    ASSERT_TRUE(database) << database.error();
    EXPECT_TRUE(report::collectMonth(**database, 2, kFixtureYear).empty());
    EXPECT_FALSE(report::collectMonth(**database, kFixtureMonth, kFixtureYear).empty());
}

// The name looked up last is kept for the next look-up: a copy, and a map moved from, must
// never count into the map it came from.
TEST(TalliesByNameTest, ACopyAndAMoveCountApartFromWhereTheyCameFrom) {
    report::TalliesByName<report::Tally> original;
    ++original["GET"].count;
    auto copy = original;
    ++copy["GET"].count;
    EXPECT_EQ(original["GET"].count, 1);
    EXPECT_EQ(copy["GET"].count, 2);
    auto moved = std::move(copy);
    copy = report::TalliesByName<report::Tally>();
    ++copy["GET"].count;
    ++moved["GET"].count;
    EXPECT_EQ(copy["GET"].count, 1);
    EXPECT_EQ(moved["GET"].count, 3);
    EXPECT_EQ(original["GET"].count, 1);
}

// The same logs imported into both backends give the very same page.
TEST(MonthReportBackends, SameDataGiveTheSamePage) {
    testing::TempDir sqliteDir, postgresDir;
    auto postgres = testing::makeTestBackend(BackendKind::PostgreSQL, postgresDir);
    if (!postgres) return;
    auto sqlite = testing::makeTestBackend(BackendKind::SQLite, sqliteDir);
    const auto sqliteLocation = sqlite->createDatabase();
    const auto postgresLocation = postgres->createDatabase();
    testing::importFixtureMonth(sqliteDir, sqliteLocation);
    testing::importFixtureMonth(postgresDir, postgresLocation);
    for (auto* backend : {sqlite.get(), postgres.get()}) {
        backend->exec(
            "INSERT INTO proxy_connection (datetime, protocol, blank, port, server, "
            "recv, sent, total) VALUES ('2004-03-05 10:00:00', 'HTTP', '', 8080, "
            "'tie-b', 0, 0, 5), ('2004-03-05 10:00:00', 'HTTP', '', 8080, 'tie-a', "
            "0, 0, 5)");
        // The ledger keeps when each run ran and when its files were written: the two
        // imports differ there by their very nature.
        backend->exec(
            "UPDATE proxy_import SET started = '2004-04-02 03:00:00', "
            "finished = '2004-04-02 03:01:00'");
        backend->exec("UPDATE proxy_import_file SET modified = '2004-04-01 00:00:00'");
    }
    const auto sqlitePage = testing::reportPage(sqliteLocation);
    const auto postgresPage = testing::reportPage(postgresLocation);
    // Reject examples and the list of files name the files by path, which differs between the
    // two folders; the list's folder heading may break after each separator.
    const auto sameFolder = [](std::string page, const testing::TempDir& dir) {
        const std::string path = dir.path().string();
        const std::string breakable = std::regex_replace(path, std::regex("/(?!$)"), "/<wbr>");
        for (const auto& form : {path, breakable})
            for (auto at = page.find(form); at != std::string::npos; at = page.find(form))
                page.replace(at, form.size(), "DIR");
        return page;
    };
    EXPECT_EQ(sameFolder(sqlitePage, sqliteDir), sameFolder(postgresPage, postgresDir));
}

// The days of each per-day chart that stand on a weekend's band, read from the bars' titles.
std::vector<std::string> shadedDays(const std::string& page, const std::string& chart) {
    const auto start = page.find("id=\"" + chart + "\"");
    if (start == std::string::npos) return {"(no chart " + chart + ")"};
    const std::string svg = page.substr(start, page.find("</svg>", start) - start);
    const std::regex shadedBar(
        "<rect class=\"we\"[^>]*/><rect class=\"b\"[^>]*><title>(\\d\\d)\\.");
    std::vector<std::string> days;
    for (auto m = std::sregex_iterator(svg.begin(), svg.end(), shadedBar);
         m != std::sregex_iterator(); ++m)
        days.push_back((*m)[1]);
    return days;
}

// Saturdays and Sundays stand on a band in every per-day chart, by the calendar alone: March
// 2004 starts on a Monday, the leap February 2004 on a Sunday and ends on one, December 1999
// on a Wednesday.
TEST(MonthReportPage, DayChartsShadeTheWeekends) {
    struct Month {
        int month, year, days;
        std::vector<std::string> weekend;
    };
    const std::vector<Month> months = {
        {3, 2004, 31, {"06", "07", "13", "14", "20", "21", "27", "28"}},
        {2, 2004, 29, {"01", "07", "08", "14", "15", "21", "22", "28", "29"}},
        {12, 1999, 31, {"04", "05", "11", "12", "18", "19", "25", "26"}},
    };
    for (const auto& m : months) {
        report::MonthReport r;
        r.month = m.month;
        r.year = m.year;
        r.days = m.days;
        r.accessPerDay.assign(static_cast<std::size_t>(m.days), report::Tally{1, 1});
        r.userEventsPerDay.assign(static_cast<std::size_t>(m.days), 1);
        r.connectionsPerDay.assign(static_cast<std::size_t>(m.days), report::Tally{1, 1});
        r.errorsPerDay.assign(static_cast<std::size_t>(m.days), 1);
        const std::string page = report::renderPage(r);
        for (const char* chart :
             {"chart-access-days", "chart-access-days-bytes", "chart-user-days",
              "chart-connection-days", "chart-connection-days-bytes", "chart-error-days"})
            EXPECT_EQ(shadedDays(page, chart), m.weekend)
                << chart << " " << m.month << "/" << m.year;
        // The hours of a day have no weekend.
        EXPECT_EQ(page.find("class=\"we\"", page.find("id=\"chart-access-hours\"")),
                  page.find("class=\"we\"", page.find("id=\"chart-user-days\"")));
    }
}

}  // namespace
}  // namespace vqrlog
