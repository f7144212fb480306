#include "report/year_report.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "base/datetime.h"
#include "base/log_file_names.h"
#include "db/ledger.h"
#include "report/dated_rows.h"
#include "report/format.h"

namespace vqrlog::report {

namespace {

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
        return std::hash<std::string_view>{}(text);
    }
};

// Figures per name and month, looked up by view: a row's text is copied only the first time
// its name turns up.
class MonthlyTallies {
  public:
    std::array<Tally, 12>& operator[](std::string_view name) {
        auto found = m_map.find(name);
        if (found == m_map.end())
            found = m_map.emplace(std::string(name), std::array<Tally, 12>{}).first;
        return found->second;
    }

    // The first `limit` names, more first by bytes or by count; ties by name, so that both
    // backends give the same order.
    std::vector<YearRanked> ranked(bool byBytes, std::size_t limit) const {
        std::vector<YearRanked> rows;
        rows.reserve(m_map.size());
        for (const auto& [name, months] : m_map) {
            YearRanked row{name, {}, months};
            for (const auto& month : months) {
                row.year.count += month.count;
                row.year.bytes += month.bytes;
            }
            rows.push_back(std::move(row));
        }
        const auto before = [byBytes](const YearRanked& a, const YearRanked& b) {
            const auto key = [byBytes](const Tally& t) {
                return byBytes ? std::pair(t.bytes, t.count) : std::pair(t.count, t.bytes);
            };
            if (key(a.year) != key(b.year)) return key(a.year) > key(b.year);
            return a.name < b.name;
        };
        const auto cut = std::min(limit, rows.size());
        std::partial_sort(rows.begin(), rows.begin() + static_cast<long>(cut), rows.end(), before);
        rows.resize(cut);
        return rows;
    }

    std::size_t size() const { return m_map.size(); }
    bool contains(std::string_view name) const { return m_map.find(name) != m_map.end(); }

    // Names with a row in month `index` (0..11), the empty name left out.
    std::size_t namedIn(std::size_t index) const {
        std::size_t named = 0;
        for (const auto& [name, months] : m_map)
            if (!name.empty() && months[index].count > 0) ++named;
        return named;
    }

  private:
    std::unordered_map<std::string, std::array<Tally, 12>, TextHash, std::equal_to<>> m_map;
};

// The month's index (0..11) of a stored date-time "YYYY-MM-...", or -1.
int monthIndex(std::string_view stored) {
    if (stored.size() < 7) return -1;
    const int month = (stored[5] - '0') * 10 + (stored[6] - '0');
    return month >= 1 && month <= 12 ? month - 1 : -1;
}

class YearCollector {
  public:
    YearCollector(QueryDatabase& database, int year)
        : m_db(database),
          m_from(toStoredText({year, 1, 1, 0, 0, 0})),
          m_to(toStoredText(firstOfNextMonth(year, 12))) {
        m_report.year = year;
    }

    YearReport run() {
        readAccess();
        readCounts(LogKind::PU, "\"datetime\"",
                   [](MonthFigures& m, const Row&) { ++m.userEvents; });
        readCounts(LogKind::PC, "\"datetime\", \"total\"", [](MonthFigures& m, const Row& row) {
            ++m.connections.count;
            m.connections.bytes += row.integer(1);
        });
        readCounts(LogKind::PE, "\"datetime\"", [](MonthFigures& m, const Row&) { ++m.errors; });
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
    MonthFigures* monthOf(std::string_view stored) {
        const int index = monthIndex(stored);
        return index < 0 ? nullptr : &m_report.months[static_cast<std::size_t>(index)];
    }

    void readAccess() {
        MonthlyTallies users, sites;
        std::string siteBuffer;
        forEachRowDatedIn(m_db, db::tableOf(LogKind::PA),
                          "\"datetime\", \"user\", \"url\", \"size\", "
                          "CASE WHEN \"cached\" THEN 1 ELSE 0 END",
                          m_from, m_to, [&](const Row& row) {
                              const int index = monthIndex(row.text(0));
                              if (index < 0) return;
                              const auto i = static_cast<std::size_t>(index);
                              auto& month = m_report.months[i];
                              const std::int64_t size = row.integer(3);
                              for (Tally* tally : {&month.access, &users[row.text(1)][i],
                                                   &sites[siteOf(row.text(2), siteBuffer)][i]}) {
                                  ++tally->count;
                                  tally->bytes += size;
                              }
                              if (row.integer(4) != 0) {
                                  ++month.cached.count;
                                  month.cached.bytes += size;
                              }
                          });
        for (std::size_t i = 0; i < 12; ++i) m_report.months[i].users = users.namedIn(i);
        m_report.whole.users = users.size() - (users.contains("") ? 1 : 0);
        m_report.users = users.ranked(true, kTopRows);
        m_report.usersDistinct = users.size();
        m_report.sites = sites.ranked(false, kTopRows);
        m_report.sitesDistinct = sites.size();
    }

    void readCounts(LogKind kind, std::string_view columns,
                    void (*count)(MonthFigures& month, const Row& row)) {
        forEachRowDatedIn(m_db, db::tableOf(kind), columns, m_from, m_to, [&](const Row& row) {
            if (MonthFigures* month = monthOf(row.text(0))) count(*month, row);
        });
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
    std::string m_from, m_to;  // the year's first second, and the next year's
    YearReport m_report;
};

}  // namespace

YearReport collectYear(QueryDatabase& database, int year) {
    return YearCollector(database, year).run();
}

}  // namespace vqrlog::report
