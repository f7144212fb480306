// The pages of the month's users and of the hosts of its requests without a user: their
// figures against SQL on the same database, on both backends, and the names' file names.

#include "report/subject_report.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "genlogs/log_generator.h"
#include "report/format.h"
#include "report/page_names.h"
#include "report/report_fixture.h"
#include "report/subject_page.h"

namespace vqrlog {
namespace {

using report::bytesText;
using report::SubjectKind;
using report::swissNumber;

// The range is half open: a row of 2004-03-31 23:59:59 counts, one of 2004-04-01 00:00:00 does
// not. It is pasted into the WHERE of the SQL counts and must name the same month as kFixtureMonth
// and kFixtureYear and as the 3 and 2004 in ManyUsersTest, or the report and SQL would count
// different rows.
constexpr const char* kMonthRange =
    "datetime >= '2004-03-01 00:00:00' AND datetime < '2004-04-01 00:00:00'";

// Doubles each single quote, so o'neil becomes 'o''neil'. Names come from log lines and are pasted
// into the SQL text, where a lone quote would end the literal early.
std::string sqlText(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

// The capture stops at the next tag, so the value comes back as it stands in the HTML, entities
// included. The id goes into the pattern unescaped and must hold no regex characters. A missing
// figure gives a text naming the id, which then shows up in the failed comparison.
std::string kpiValue(const std::string& page, const std::string& id) {
    const std::regex pattern("id=\"kpi-" + id + "\"><div class=\"v\">([^<]*)<");
    std::smatch match;
    if (!std::regex_search(page, match, pattern)) return "(no kpi " + id + ")";
    return match[1];
}

// The cells of a row the backend gave, split at "|".
std::vector<std::string> cellsOf(const std::string& row) {
    // "07|5|120" gives three cells, and "07|" gives "07" and an empty one. A bar inside a value is
    // not told apart from a separator and would shift the cells after it.
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (auto bar = row.find('|'); bar != std::string::npos; bar = row.find('|', start)) {
        cells.push_back(row.substr(start, bar - start));
        start = bar + 1;
    }
    // The last cell has no bar behind it, so it is added here. Even an empty row thus gives one
    // cell, and cells[0] can be read without a check.
    cells.push_back(row.substr(start));
    return cells;
}

class SubjectReportTest : public testing::FixtureMonthTest {
  protected:
    // Meant for queries giving one number in one row: at(0) throws when there is no row, and stoll
    // throws when the text does not start with a number. GoogleTest reports either as a failed
    // test.
    std::int64_t number(const std::string& sql) { return std::stoll(m_backend->query(sql).at(0)); }

    // Opens a connection of its own, which closes on return, so the tests use the subjects after
    // it has gone. Failure is thrown because an ASSERT cannot be used in a function that returns a
    // value.
    report::MonthSubjects subjects() {
        auto database = db::openQueryDatabase(m_location);
        if (!database) throw std::runtime_error(database.error());
        return report::collectSubjects(**database, testing::kFixtureMonth, testing::kFixtureYear);
    }
};

INSTANTIATE_TEST_SUITE_P(Backends, SubjectReportTest, ::testing::ValuesIn(testing::kAllBackends),
                         [](const auto& row) { return testing::backendName(row.param); });

// Users must match exactly, including those who appear only in proxy_user; the UNION drops the
// names found in both tables. For hosts the check goes one way: each host with requests lacking a
// user must have a page, but further hosts are allowed.
TEST_P(SubjectReportTest, EveryUserAndEveryHostWithoutAUserHasOnePage) {
    if (!m_backend) return;
    const auto month = subjects();
    std::set<std::string> users, hosts;
    for (const auto& s : month.users) users.insert(s.name);
    for (const auto& s : month.hosts) hosts.insert(s.name);
    std::set<std::string> sqlUsers, sqlHosts;
    for (const auto& row : m_backend->query(
             fmt::format("SELECT DISTINCT \"user\" FROM proxy_access WHERE \"user\" <> '' AND {} "
                         "UNION SELECT DISTINCT \"user\" FROM proxy_user WHERE \"user\" <> '' "
                         "AND {}",
                         kMonthRange, kMonthRange)))
        sqlUsers.insert(row);
    for (const auto& row : m_backend->query(fmt::format(
             "SELECT DISTINCT host FROM proxy_access WHERE \"user\" = '' AND {}", kMonthRange)))
        sqlHosts.insert(row);
    EXPECT_EQ(users, sqlUsers);
    // std::includes needs both ranges sorted the same way, which the two std::set objects give.
    EXPECT_TRUE(std::includes(hosts.begin(), hosts.end(), sqlHosts.begin(), sqlHosts.end()));
    // The pages' file names are as many as the pages.
    std::set<std::string> files;
    // Users and hosts go into one set, so two subjects sharing a file name, of the same kind or
    // not, would make it smaller than the sum of the two lists and one page would overwrite the
    // other.
    for (const auto* list : {&month.users, &month.hosts})
        for (const auto& s : *list) files.insert(report::subjectPageName(s.kind, s.name));
    EXPECT_EQ(files.size(), month.users.size() + month.hosts.size());
}

// A user of the generated logs, the user whose name is markup, one who was refused (404), and a
// host of requests without a user: each page's figures as SQL counts them.
TEST_P(SubjectReportTest, PageFiguresMatchSql) {
    if (!m_backend) return;
    // Taken from the database, so the host surely has requests without a user and its page has
    // figures to compare.
    const std::string someHost = m_backend->query(fmt::format(
        "SELECT min(host) FROM proxy_access WHERE \"user\" = '' AND {}", kMonthRange))[0];
    const auto month = subjects();
    struct Case {
        SubjectKind kind;
        std::string name;
    };
    for (const Case& c :
         {Case{SubjectKind::User, "mueller"}, Case{SubjectKind::User, "<script>alert(1)</script>"},
          Case{SubjectKind::User, "meier"}, Case{SubjectKind::Host, someHost}}) {
        SCOPED_TRACE(c.name);
        const auto& list = c.kind == SubjectKind::User ? month.users : month.hosts;
        const auto found =
            std::find_if(list.begin(), list.end(), [&](const auto& s) { return s.name == c.name; });
        ASSERT_NE(found, list.end());
        const std::string page = report::renderSubjectPage(*found, month);
        // A host's page covers only requests without a user. What a named user requested from the
        // same host belongs to that user's page, hence the empty user in the host's filter.
        const std::string who =
            c.kind == SubjectKind::User
                ? fmt::format("\"user\" = {} AND {}", sqlText(c.name), kMonthRange)
                : fmt::format("\"user\" = '' AND host = {} AND {}", sqlText(c.name), kMonthRange);
        const auto access = [&](const char* what) {
            return number(fmt::format("SELECT {} FROM proxy_access WHERE {}", what, who));
        };
        EXPECT_EQ(kpiValue(page, "requests"), swissNumber(access("count(*)")));
        EXPECT_EQ(kpiValue(page, "bytes"), bytesText(access("sum(size)")));
        EXPECT_EQ(
            kpiValue(page, "cache-requests"),
            report::percentText(access("count(*) FILTER (WHERE cached)"), access("count(*)")));
        EXPECT_EQ(kpiValue(page, "refused"),
                  swissNumber(access("count(*) FILTER (WHERE status BETWEEN 400 AND 599)")));
        EXPECT_EQ(kpiValue(page, "events"),
                  swissNumber(number(fmt::format(
                      "SELECT count(*) FROM proxy_user WHERE {}",
                      c.kind == SubjectKind::User
                          ? fmt::format("\"user\" = {} AND {}", sqlText(c.name), kMonthRange)
                          : fmt::format("\"user\" = '' AND host = {} AND {}", sqlText(c.name),
                                        kMonthRange)))));

        // The table shows each day of March, but GROUP BY returns only days with requests. All 31
        // rows therefore start as zeros, such as "07.03.2004|0|0 B", and the SQL rows then replace
        // theirs.
        std::vector<std::string> days(31);
        for (int day = 1; day <= 31; ++day)
            days[static_cast<std::size_t>(day - 1)] = fmt::format("{:02}.03.2004|0|0 B", day);
        // In "2004-03-07 14:05:00" the two characters from position 9 are "07", which fills index
        // 6. As each row finds its slot by its day, the query needs no ORDER BY.
        for (const auto& row : m_backend->query(
                 fmt::format("SELECT substr(CAST(datetime AS text), 9, 2), count(*), sum(size) "
                             "FROM proxy_access WHERE {} GROUP BY 1",
                             who))) {
            const auto cells = cellsOf(row);
            days[std::stoul(cells[0]) - 1] =
                fmt::format("{}.03.2004|{}|{}", cells[0], swissNumber(std::stoll(cells[1])),
                            bytesText(std::stoll(cells[2])));
        }
        EXPECT_EQ(testing::tableRows(page, "chart-access-days-table"), days);

        // Hours are filled in the same way, from "00–01 Uhr" to "23–24 Uhr". Here the two
        // characters from position 12 are the hour, which is the index itself, with nothing
        // subtracted.
        std::vector<std::string> hours(24);
        for (int hour = 0; hour < 24; ++hour)
            hours[static_cast<std::size_t>(hour)] =
                fmt::format("{:02}–{:02} Uhr|0|0 B", hour, hour + 1);
        for (const auto& row : m_backend->query(
                 fmt::format("SELECT substr(CAST(datetime AS text), 12, 2), count(*), sum(size) "
                             "FROM proxy_access WHERE {} GROUP BY 1",
                             who))) {
            const auto cells = cellsOf(row);
            const int hour = std::stoi(cells[0]);
            hours[static_cast<std::size_t>(hour)] =
                fmt::format("{:02}–{:02} Uhr|{}|{}", hour, hour + 1,
                            swissNumber(std::stoll(cells[1])), bytesText(std::stoll(cells[2])));
        }
        EXPECT_EQ(testing::tableRows(page, "chart-access-hours-table"), hours);

        // Requests of equal size are ordered by time and then URL, so the ten rows and their order
        // are fixed as long as the page breaks ties the same way.
        std::vector<std::string> largest;
        for (const auto& row : m_backend->query(fmt::format(
                 "SELECT CAST(datetime AS text), url, status, size FROM proxy_access WHERE {} "
                 "ORDER BY size DESC, datetime, url LIMIT 10",
                 who))) {
            const auto cells = cellsOf(row);
            // The URL is cut before it is escaped; the other way round, the cut could fall inside
            // an entity such as &amp; and the limit would count the escaped characters.
            largest.push_back(fmt::format(
                "{}|{}|{}|{}", report::swissDateTime(cells[0]),
                report::htmlEscaped(report::cutText(cells[1], report::kRejectTextChars)), cells[2],
                bytesText(std::stoll(cells[3]))));
        }
        EXPECT_EQ(testing::tableRows(page, "largest"), largest);

        // Refused requests per status as SQL counts them, against the page's rows by site and
        // status summed per status.
        std::map<std::string, std::int64_t> sqlRefused, shownRefused;
        for (const auto& row : m_backend->query(
                 fmt::format("SELECT status, count(*) FROM proxy_access WHERE {} AND status "
                             "BETWEEN 400 AND 599 GROUP BY status",
                             who)))
            sqlRefused[cellsOf(row)[0]] = std::stoll(cellsOf(row)[1]);
        // The table lists at most kDefaultTopRows rows of site and status. With more than that,
        // some are left out and the sums per status would fall short of SQL's, so the comparison
        // is made only when all are shown.
        if (found->refusalsDistinct <= report::kDefaultTopRows) {
            for (const auto& row : testing::tableRows(page, "refusals")) {
                const auto cells = cellsOf(row);
                if (cells.size() < 3) continue;  // "keine"
                std::string count = cells[2];
                // Removes the thousands separator: stoll would read "1'234" as 1, because it stops
                // at the first character that is not a digit.
                std::erase(count, '\'');
                // One status can stand in several rows, one per site: 404 with 2 and 404 with 3
                // add up to 5.
                shownRefused[cells[1]] += std::stoll(count);
            }
            EXPECT_EQ(shownRefused, sqlRefused);
        }
    }
}

// A month of hundreds of users, whose rankings are cut on two threads: every user's figures as
// SQL counts them, the users in the order of their names.
class ManyUsersTest : public ::testing::TestWithParam<testing::BackendKind> {
  protected:
    // A skip in SetUp keeps the test body from running, so the test can use m_backend without a
    // null check. The logs must be written before the import reads them.
    void SetUp() override {
        m_backend = testing::makeTestBackend(GetParam(), m_dir);
        if (!m_backend) GTEST_SKIP();
        m_location = m_backend->createDatabase();
        genlogs::MonthSpec spec{3, 2004};
        spec.lines = 8000;
        spec.users = 600;
        const auto logs = m_dir / "logs";
        genlogs::generateMonth(logs, spec);
        testing::importLogs(logs, m_location, 3, 2004);
    }

    // Declared before m_backend, which is made with this folder: members are destroyed in reverse
    // order, so the backend goes first.
    testing::TempDir m_dir;
    std::unique_ptr<testing::TestBackend> m_backend;
    std::string m_location;
};

INSTANTIATE_TEST_SUITE_P(Backends, ManyUsersTest, ::testing::ValuesIn(testing::kAllBackends),
                         [](const auto& row) { return testing::backendName(row.param); });

TEST_P(ManyUsersTest, EveryUsersFiguresMatchSqlInTheOrderOfTheirNames) {
    auto database = db::openQueryDatabase(m_location);
    ASSERT_TRUE(database) << database.error();
    const auto month = report::collectSubjects(**database, 3, 2004);
    std::vector<std::string> shown, counted;
    for (const auto& user : month.users)
        if (user.access.count > 0)
            shown.push_back(fmt::format("{}|{}|{}|{}", user.name, user.access.count,
                                        user.access.bytes, user.refused));
    for (const auto& row : m_backend->query(fmt::format(
             "SELECT \"user\", count(*), sum(size), count(*) FILTER (WHERE status BETWEEN 400 "
             "AND 599) FROM proxy_access WHERE \"user\" <> '' AND {} GROUP BY \"user\"",
             kMonthRange)))
        counted.push_back(row);
    // Sorting here compares bytes, whatever collation the database has. The report's list is left
    // unsorted, so the final comparison checks the order of the users as well as their figures.
    std::sort(counted.begin(), counted.end());  // "|" sorts after every letter and digit
    EXPECT_GT(shown.size(), 256U);
    EXPECT_EQ(shown, counted);
}

// A file name from any name: the characters a file system or a URL treats specially never
// stand for themselves, names differing only in case get different files, and the longest
// names a stem within every file system's limit.
TEST(PageNamesTest, FileStemIsSafeAndTellsNamesApart) {
    struct Row {
        const char* name;
        std::string stem;
    };
    // Lower-case letters and digits stay, and other bytes become "_" and two hex digits: "M" is
    // _4d, and "ü", two bytes in UTF-8, is _c3_bc. The underscore is escaped too, since otherwise
    // "a_2e" and "a." would share a stem.
    for (const auto& row :
         {Row{"meier", "meier"}, Row{"Meier", "_4deier"}, Row{"h.muster", "h_2emuster"},
          Row{"..", "_2e_2e"}, Row{"a/b\\c", "a_2fb_5cc"}, Row{"<b>x</b>", "_3cb_3ex_3c_2fb_3e"},
          Row{"müller", "m_c3_bcller"}, Row{"DOMAIN\\user", "_44_4f_4d_41_49_4e_5cuser"},
          Row{"", "_"}, Row{"a_2e", "a_5f2e"}}) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(report::fileStem(row.name), row.stem);
    }
    // The two names differ only in their last character, far beyond the limit, so a stem merely
    // cut off would be the same for both.
    const std::string longName(300, 'x');
    const std::string longStem = report::fileStem(longName);
    EXPECT_LE(longStem.size(), report::kMaxStem);
    EXPECT_NE(longStem, report::fileStem(longName + "y"));
    EXPECT_EQ(report::fileStem(std::string(200, '.')).find_first_not_of("_2e~0123456789abcdef"),
              std::string::npos);
    // The folder carries year and month, the prefix the kind. A user and a host of the same name
    // therefore get different files.
    EXPECT_EQ(report::subjectPageFile(SubjectKind::User, "<x>", 3, 2004),
              "vqrlog-2004-03/benutzer-_3cx_3e.html");
    EXPECT_EQ(report::subjectPageFile(SubjectKind::Host, "10.0.0.9", 3, 2004),
              "vqrlog-2004-03/rechner-10_2e0_2e0_2e9.html");
}

}  // namespace
}  // namespace vqrlog
