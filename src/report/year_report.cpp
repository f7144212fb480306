#include "report/year_report.h"

#include <array>
#include <functional>
#include <string_view>

#include "base/datetime.h"
#include "base/log_file_names.h"
#include "db/ledger.h"
#include "report/dated_rows.h"
#include "report/format.h"
#include "report/ranking.h"
#include "report/shown_names.h"

namespace vqrlog::report {

namespace {

using MonthlyTallies = TalliesByName<std::array<Tally, 12>>;

// The first `limit` names of `tallies` by `order` of their year, each with its months; those
// `excluded` matches left out.
std::vector<YearRanked> ranking(const MonthlyTallies& tallies, RankedBy order, std::size_t limit,
                                const NamePatterns& excluded) {
    std::vector<YearRanked> rows;
    rows.reserve(tallies.size());
    for (const auto& [name, months] : tallies) {
        if (excluded.matches(name)) continue;
        YearRanked row{name, {}, months};
        for (const auto& month : months) {
            row.year.count += month.count;
            row.year.bytes += month.bytes;
        }
        rows.push_back(std::move(row));
    }
    keepFirst(rows, order, limit, [](const YearRanked& row) { return row.year; });
    return rows;
}

// Names of `tallies` with a row in month `index` (0..11), the empty name left out.
std::size_t namedIn(const MonthlyTallies& tallies, std::size_t index) {
    std::size_t named = 0;
    for (const auto& [name, months] : tallies)
        if (!name.empty() && months[index].count > 0) ++named;
    return named;
}

// The month's index (0..11) of a stored date-time "YYYY-MM-...", or -1.
int monthIndex(std::string_view stored) {
    if (stored.size() < 7) return -1;
    const int month = (stored[5] - '0') * 10 + (stored[6] - '0');
    return month >= 1 && month <= 12 ? month - 1 : -1;
}

class YearCollector {
  public:
    YearCollector(QueryDatabase& database, int year, const PageSettings& settings)
        : m_db(database),
          m_settings(settings),
          m_from(toStoredText({year, 1, 1, 0, 0, 0})),
          m_to(toStoredText(firstOfNextMonth(year, 12))) {
        m_report.year = year;
        m_report.topRows = settings.topRows;
    }

    YearReport run() {
        for (const auto& kind : kKindCounts) readKind(kind);
        rankAccess();
        readRejects();
        readImported();
        auto& whole = m_report.whole;
        for (std::size_t i = 0; i < 12; ++i) {
            // A month never imported counts in no total. All it can hold is rejected lines of
            // a monthly file, which count for that month of every year.
            if (!m_report.imported[i]) continue;
            const auto& m = m_report.months[i];
            for (auto [sum, part] :
                 {std::pair{&whole.access, &m.access}, std::pair{&whole.cached, &m.cached},
                  std::pair{&whole.connections, &m.connections}}) {
                sum->count += part->count;
                sum->bytes += part->bytes;
            }
            whole.userEvents += m.userEvents;
            whole.errors += m.errors;
            whole.rejected += m.rejected;
        }
        return std::move(m_report);
    }

  private:
    // What the year counts of each kind's rows in their month's figures: the columns it reads
    // (the date-time first), and how one row counts in month `index` (0..11).
    struct KindCount {
        LogKind kind;
        std::string_view columns;
        void (YearCollector::*count)(std::size_t index, const Row& row);
    };

    // The kind's rows of the year, each counted in its month.
    void readKind(const KindCount& kind) {
        forEachRowDatedIn(m_db, db::tableOf(kind.kind), kind.columns, m_from, m_to,
                          [&](const Row& row) {
                              const int index = monthIndex(row.text(0));
                              if (index >= 0)
                                  (this->*kind.count)(static_cast<std::size_t>(index), row);
                          });
    }

    void countAccess(std::size_t i, const Row& row) {
        auto& month = m_report.months[i];
        const std::int64_t size = row.integer(3);
        for (Tally* tally : {&month.access, &m_users[row.text(1)][i],
                             &m_sites[siteOf(row.text(2), m_siteBuffer)][i]}) {
            ++tally->count;
            tally->bytes += size;
        }
        if (row.integer(4) != 0) {
            ++month.cached.count;
            month.cached.bytes += size;
        }
    }
    void countUserEvent(std::size_t i, const Row&) { ++m_report.months[i].userEvents; }
    void countConnection(std::size_t i, const Row& row) {
        auto& connections = m_report.months[i].connections;
        ++connections.count;
        connections.bytes += row.integer(1);
    }
    void countError(std::size_t i, const Row&) { ++m_report.months[i].errors; }

    static constexpr auto kKindCounts = std::to_array<KindCount>({
        {LogKind::PA,
         "\"datetime\", \"user\", \"url\", \"size\", CASE WHEN \"cached\" THEN 1 ELSE 0 END",
         &YearCollector::countAccess},
        {LogKind::PU, "\"datetime\"", &YearCollector::countUserEvent},
        {LogKind::PC, "\"datetime\", \"total\"", &YearCollector::countConnection},
        {LogKind::PE, "\"datetime\"", &YearCollector::countError},
    });
    static_assert(followsTheKinds(kKindCounts), "what the year counts of each log kind");

    // The users of each month and of the year, and the rankings of users and sites.
    void rankAccess() {
        for (std::size_t i = 0; i < 12; ++i) m_report.months[i].users = namedIn(m_users, i);
        m_report.whole.users = m_users.named();
        const auto& s = m_settings;
        m_report.users = ranking(m_users, RankedBy::Bytes, s.topRows, s.excludedUsers);
        m_report.usersDistinct = m_users.size();
        m_report.sites = ranking(m_sites, RankedBy::Count, s.topRows, s.excludedSites);
        m_report.sitesDistinct = m_sites.size();
        for (const auto& [name, months] : m_users)
            if (s.excludedUsers.matches(name)) --m_report.usersDistinct;
        for (const auto& [name, months] : m_sites)
            if (s.excludedSites.matches(name)) --m_report.sitesDistinct;
    }

    // proxy_reject has no date: a line belongs to the month its file is named for.
    void readRejects() {
        m_db.forEachRow("SELECT \"file\" FROM \"proxy_reject\"", {}, [&](const Row& row) {
            for (int month = 1; month <= 12; ++month)
                if (isFileOfMonth(row.text(0), month, m_report.year)) {
                    ++m_report.months[static_cast<std::size_t>(month - 1)].rejected;
                    return;
                }
        });
    }

    void readImported() {
        if (db::hasLedger(m_db))
            for (const auto& run : db::importsOf(m_db))
                if (run.year == m_report.year && run.month >= 1 && run.month <= 12)
                    m_report.imported[static_cast<std::size_t>(run.month - 1)] = true;
        for (std::size_t i = 0; i < 12; ++i)
            if (!m_report.months[i].empty()) m_report.imported[i] = true;
    }

    QueryDatabase& m_db;
    const PageSettings& m_settings;
    std::string m_from, m_to;  // the year's first second, and the next year's
    YearReport m_report;
    MonthlyTallies m_users, m_sites;  // the access rows' users and sites, by name
    std::string m_siteBuffer;         // a site's name, when siteOf had to lower its case
};

}  // namespace

YearReport collectYear(QueryDatabase& database, int year, const PageSettings& settings) {
    auto report = YearCollector(database, year, settings).run();
    showNames(report, settings);
    return report;
}

}  // namespace vqrlog::report
