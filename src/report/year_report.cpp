/*
 * Tallies a year's rows by month, user and site and makes the YearReport of them. During a
 * reading, access() adds to arrays indexed by the row's user and site numbers; readingDone() then
 * folds these into tallies by name, which last over several readings. finish() comes after the
 * last reading: it ranks the names, counts the rejects, finds the imported months, sums those into
 * the year and puts in the names to show.
 */
#include "report/year_report.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>

#include "base/datetime.h"
#include "db/ledger.h"
#include "report/dated_rows.h"
#include "report/format.h"
#include "report/month_rejects.h"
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
    // The cut comes last, as the order rests on the year's sums, which are complete only after the
    // loop over the months.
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
    // Characters 5 and 6 hold the month, hence the least length of 7: "2004-12" gives 12 and so
    // index 11, "2004-13" gives -1. The year isn't looked at, so the rows handed over must be of
    // the report's year.
    if (stored.size() < 7) return -1;
    const int month = (stored[5] - '0') * 10 + (stored[6] - '0');
    return month >= 1 && month <= 12 ? month - 1 : -1;
}

class YearCollector final : public YearCollection {
  public:
    // Database and settings are kept by reference and used again in finish(), so both must outlive
    // the collector.
    YearCollector(QueryDatabase& database, int year, const PageSettings& settings)
        : m_db(database), m_settings(settings) {
        m_report.year = year;
        m_report.topRows = settings.topRows;
    }

    void access(const AccessRow& row) override {
        const int index = monthIndex(row.datetime);
        if (index < 0) return;
        const auto i = static_cast<std::size_t>(index);
        auto& month = m_report.months[i];
        // One row adds to three tallies: the month's, its user's and its site's. monthsOf may move
        // the vector it grows, but users and sites have separate vectors, so the pointers in this
        // list stay valid.
        for (Tally* tally : {&month.access, &monthsOf(m_usersByNumber, row.userNumber)[i],
                             &monthsOf(m_sitesByNumber, row.siteNumber)[i]}) {
            ++tally->count;
            tally->bytes += row.size;
        }
        // A cached request is counted in `access` as well, so `cached` is a part of it and not an
        // addition to it.
        if (row.cached) {
            ++month.cached.count;
            month.cached.bytes += row.size;
        }
    }
    void userEvent(const UserEventRow& row) override {
        if (const int index = monthIndex(row.datetime); index >= 0)
            ++m_report.months[static_cast<std::size_t>(index)].userEvents;
    }
    void connection(const ConnectionRow& row) override {
        const int index = monthIndex(row.datetime);
        if (index < 0) return;
        auto& connections = m_report.months[static_cast<std::size_t>(index)].connections;
        ++connections.count;
        connections.bytes += row.total;
    }
    void error(const ErrorRow& row) override {
        if (const int index = monthIndex(row.datetime); index >= 0)
            ++m_report.months[static_cast<std::size_t>(index)].errors;
    }

    // The reading's users and sites join those of the readings before (the year's other months).
    void readingDone(const DatedNames& names) override {
        for (auto [tallies, byNumber, numbers] :
             {std::tuple{&m_users, &m_usersByNumber, &names.users},
              std::tuple{&m_sites, &m_sitesByNumber, &names.sites}}) {
            const auto& named = numbers->names();
            for (std::size_t number = 0; number < byNumber->size(); ++number) {
                const auto& months = (*byNumber)[number];
                // monthsOf fills the gaps below a number with zeros: if 7 is the first number met,
                // 0 to 6 exist as well. Without this test, such numbers would add names without a
                // request and raise the distinct counts.
                if (std::none_of(months.begin(), months.end(),
                                 [](const Tally& t) { return t.count > 0; }))
                    continue;
                auto& sum = (*tallies)[named[number]];
                for (std::size_t i = 0; i < 12; ++i) {
                    sum[i].count += months[i].count;
                    sum[i].bytes += months[i].bytes;
                }
            }
            *byNumber = {};
        }
    }

    // The order matters: the sums below need `imported`, and the rejects must be counted before
    // they are summed.
    YearReport finish() override {
        rankAccess();
        readRejects();
        readImported();
        auto& whole = m_report.whole;
        for (std::size_t i = 0; i < 12; ++i) {
            // A month never imported counts in no total. All it can hold is rejected lines
            // stored before the ledger of a monthly file, which count for that month of every
            // year.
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
        // The names are changed last, as the exclusions and tallies above work with the names as
        // read.
        showNames(m_report, m_settings);
        // The report is moved out, so finish() can be called only once.
        return std::move(m_report);
    }

  private:
    static std::array<Tally, 12>& monthsOf(std::vector<std::array<Tally, 12>>& tallies,
                                           std::uint32_t number) {
        // The number is widened before 1 is added, so that the largest 32-bit number doesn't wrap
        // to 0.
        if (number >= tallies.size()) tallies.resize(std::size_t{number} + 1);
        return tallies[number];
    }

    // The users of each month and of the year, and the rankings of users and sites.
    void rankAccess() {
        for (std::size_t i = 0; i < 12; ++i) m_report.months[i].users = namedIn(m_users, i);
        // Not the sum of the months' users, in which a user of two months would count twice.
        m_report.whole.users = m_users.named();
        const auto& s = m_settings;
        m_report.users = ranking(m_users, RankedBy::Bytes, s.topRows, s.excludedUsers);
        m_report.usersDistinct = m_users.size();
        m_report.sites = ranking(m_sites, RankedBy::Count, s.topRows, s.excludedSites);
        m_report.sitesDistinct = m_sites.size();
        // The distinct counts are of names the ranking could show: 40 names with 3 excluded give
        // 37. The users counted above still include the excluded ones.
        for (const auto& [name, months] : m_users)
            if (s.excludedUsers.matches(name)) --m_report.usersDistinct;
        for (const auto& [name, months] : m_sites)
            if (s.excludedSites.matches(name)) --m_report.sitesDistinct;
    }

    void readRejects() {
        std::array<CalendarMonth, 12> months{};
        for (int month = 1; month <= 12; ++month)
            months[static_cast<std::size_t>(month - 1)] = {month, m_report.year};
        // `month` is the place in `months`, filled from January to December, and so the index in
        // the report too.
        forEachRejectOf(m_db, months, "r.\"line\"",
                        [&](const Row&, std::size_t month) { ++m_report.months[month].rejected; });
    }

    void readImported() {
        if (db::hasLedger(m_db))
            for (const auto& run : db::importsOf(m_db))
                if (run.year == m_report.year && run.month >= 1 && run.month <= 12)
                    m_report.imported[static_cast<std::size_t>(run.month - 1)] = true;
        // Rows alone make a month imported, even without a run in the ledger; rejected lines
        // don't, as empty() leaves them out. A month with a run but no rows stays imported, with
        // zeros for figures.
        for (std::size_t i = 0; i < 12; ++i)
            if (!m_report.months[i].empty()) m_report.imported[i] = true;
    }

    QueryDatabase& m_db;
    const PageSettings& m_settings;
    YearReport m_report;
    MonthlyTallies m_users, m_sites;  // the access rows' users and sites, by name
    // The same of the reading under way, by their number in it.
    std::vector<std::array<Tally, 12>> m_usersByNumber, m_sitesByNumber;
};

}  // namespace

// `settings` must not be a temporary that ends with this call, as the collection still reads it in
// finish().
std::unique_ptr<YearCollection> yearCollection(QueryDatabase& database, int year,
                                               const PageSettings& settings) {
    return std::make_unique<YearCollector>(database, year, settings);
}

YearReport collectYear(QueryDatabase& database, int year, const PageSettings& settings) {
    const auto collection = yearCollection(database, year, settings);
    DatedRowSink* const sinks[] = {collection.get()};
    // The span runs from the start of 1 January to the first of the month after December, for 2004
    // that of January 2005. The reading must be over before finish() is called.
    readDatedRows(database, toStoredText({year, 1, 1, 0, 0, 0}),
                  toStoredText(firstOfNextMonth(year, 12)), sinks);
    return collection->finish();
}

}  // namespace vqrlog::report
