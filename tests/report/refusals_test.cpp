// The month page's refused requests against SQL on the same database, on both backends, and
// the registrable domain of a table of hosts.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "report/format.h"
#include "report/registrable_domain.h"
#include "report/report_fixture.h"

namespace vqrlog {
namespace {

using report::swissNumber;
using testing::BackendKind;

// Checks the page's refused requests by reading one database twice: as the rendered page, whose
// tables are taken apart into rows, and by SQL, whose results are put into the same
// "name|count|share" form. Whole lists are compared, so order and number format count as well as
// the figures. All the SQL shares this condition; its end is exclusive, so the last second of
// March belongs to the month and midnight of 1 April does not. The test of registrable domains at
// the end needs no database, only the public suffix list.
constexpr const char* kRefusedInMonth =
    "datetime >= '2004-03-01 00:00:00' AND datetime < '2004-04-01 00:00:00' AND status BETWEEN "
    "400 AND 599";

class RefusalsTest : public testing::FixtureMonthTest {
  protected:
    // The rows of a grouping as the page's count table shows them: name, count, share.
    std::vector<std::string> countRows(const std::string& nameColumn, const std::string& empty,
                                       const std::string& limit) {
        // The shares refer to all refused requests of the month, so the total is counted without
        // the limit; adding up the listed rows would make the shares too large once names are cut
        // off.
        const std::int64_t all = std::stoll(m_backend->query(
            fmt::format("SELECT count(*) FROM proxy_access WHERE {}", kRefusedInMonth))[0]);
        // PostgreSQL would otherwise sort names by the database's collation; "C" compares bytes,
        // as SQLite does by default. COLLATE needs text, hence the cast for the numeric status.
        const std::string byName = GetParam() == BackendKind::PostgreSQL
                                       ? fmt::format("CAST({} AS text) COLLATE \"C\"", nameColumn)
                                       : nameColumn;
        std::vector<std::string> rows;
        // Equal counts are ordered by bytes and then by name. Without that full order a limit
        // could keep different names of a tie than the page does. The sum serves only this order
        // and is not shown.
        for (const auto& row : m_backend->query(fmt::format(
                 "SELECT {0}, count(*), sum(size) FROM proxy_access WHERE {1} GROUP BY {0} "
                 "ORDER BY 2 DESC, 3 DESC, {2} {3}",
                 nameColumn, kRefusedInMonth, byName, limit))) {
            // For "404|12|3456" the bars are at 3 and 6, so the count is the two characters from 4
            // on. This relies on names without a bar.
            const auto a = row.find('|'), b = row.find('|', a + 1);
            const std::string name = row.substr(0, a);
            const std::int64_t count = std::stoll(row.substr(a + 1, b - a - 1));
            // Names from the log are compared as they stand in the page's markup, so they are
            // escaped; the label for an empty name is used as given.
            rows.push_back(fmt::format("{}|{}|{}", name.empty() ? empty : report::htmlEscaped(name),
                                       swissNumber(count), report::percentText(count, all)));
        }
        return rows;
    }
};

INSTANTIATE_TEST_SUITE_P(Backends, RefusalsTest, ::testing::ValuesIn(testing::kAllBackends),
                         [](const auto& row) { return testing::backendName(row.param); });

TEST_P(RefusalsTest, ByStatusByUserAndPerDayMatchSql) {
    if (!m_backend) return;
    const std::string page = testing::reportPage(m_location);
    const auto byStatus = countRows("status", "(leer)", "");
    // Two empty tables would compare equal and prove nothing.
    ASSERT_FALSE(byStatus.empty()) << "the fixture holds refused requests";
    EXPECT_EQ(testing::tableRows(page, "refused-status"), byStatus);
    EXPECT_EQ(testing::tableRows(page, "refused-users"),
              countRows("\"user\"", "(ohne Benutzer)", "LIMIT 20"));

    // SQL gives no row for a day without refusals, but the chart's table lists all 31, so each day
    // starts at 0.
    std::vector<std::string> days(31);
    for (int day = 1; day <= 31; ++day)
        days[static_cast<std::size_t>(day - 1)] = fmt::format("{:02}.03.2004|0", day);
    // Characters 9 and 10 of "2004-03-05 10:00:00" are the day, "05".
    for (const auto& row : m_backend->query(
             fmt::format("SELECT substr(CAST(datetime AS text), 9, 2), count(*) FROM proxy_access "
                         "WHERE {} GROUP BY 1",
                         kRefusedInMonth))) {
        const auto bar = row.find('|');
        // "05" is read as 5 and replaces the entry at index 4, while the text keeps its leading
        // zero.
        days[std::stoul(row.substr(0, bar)) - 1] = fmt::format(
            "{}.03.2004|{}", row.substr(0, bar), swissNumber(std::stoll(row.substr(bar + 1))));
    }
    EXPECT_EQ(testing::tableRows(page, "chart-refused-days-table"), days);
    // The fixture's 404 for x.example (from the host whose name is markup) is among the sites.
    const auto sites = testing::tableRows(page, "refused-sites");
    // The bar in the prefix ends the name, so a longer one such as "x.example.com" does not match.
    EXPECT_NE(std::find_if(sites.begin(), sites.end(),
                           [](const std::string& row) { return row.starts_with("x.example|"); }),
              sites.end());
}

TEST(RegistrableDomainTest, NamesByThePublicSuffixListAddressesAsTheyAre) {
    // Suffixes of several labels, such as co.uk, are known only from the list, so without it the
    // test is skipped, not failed.
    if (!report::publicSuffixListLoaded()) GTEST_SKIP() << "a build without the list";
    struct Row {
        const char* host;
        const char* domain;
    };
    for (const auto& row : {
             // The suffix here is "co.uk", and the domain is that plus one label, so only "cdn" is
             // dropped.
             Row{"cdn.example.co.uk", "example.co.uk"},
             Row{"www.example.co.uk", "example.co.uk"},
             Row{"example.co.uk", "example.co.uk"},
             Row{"co.uk", "co.uk"},  // a public suffix is nobody's domain: as it is
             Row{"a.b.c.example.com", "example.com"},
             Row{"www.admin.ch", "admin.ch"},
             Row{"foo.github.io", "foo.github.io"},  // a suffix of a private registry
             Row{"www.example.com.", "example.com"},
             Row{"intranet", "intranet"},
             Row{"10.0.0.9", "10.0.0.9"},
             Row{"192.168.1.20", "192.168.1.20"},
             Row{"[2001:db8::1]", "[2001:db8::1]"},
             Row{"2001:db8::1", "2001:db8::1"},
             Row{"", ""},
         }) {
        SCOPED_TRACE(row.host);
        EXPECT_EQ(report::registrableDomain(row.host), row.domain);
    }
}

}  // namespace
}  // namespace vqrlog
