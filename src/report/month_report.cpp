#include "report/month_report.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>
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

// Counts and bytes per name; looked up by view, so a row's text is copied only the first
// time its name turns up.
class Tallies {
  public:
    Tally& operator[](std::string_view name) {
        auto found = m_map.find(name);
        if (found == m_map.end()) found = m_map.emplace(std::string(name), Tally{}).first;
        return found->second;
    }
    std::size_t size() const { return m_map.size(); }
    bool contains(std::string_view name) const { return m_map.find(name) != m_map.end(); }

    // The first `limit` names, by bytes or by count, more first; ties by name, so that both
    // backends give the same order.
    Ranking ranked(bool byBytes, std::size_t limit) const {
        Ranking ranking;
        ranking.distinct = m_map.size();
        ranking.rows.reserve(m_map.size());
        for (const auto& [name, tally] : m_map)
            ranking.rows.push_back({name, tally.count, tally.bytes});
        const auto before = [byBytes](const Ranked& a, const Ranked& b) {
            const auto keyA = byBytes ? std::pair(a.bytes, a.count) : std::pair(a.count, a.bytes);
            const auto keyB = byBytes ? std::pair(b.bytes, b.count) : std::pair(b.count, b.bytes);
            if (keyA != keyB) return keyA > keyB;
            return a.name < b.name;
        };
        const auto cut = std::min(limit, ranking.rows.size());
        std::partial_sort(ranking.rows.begin(), ranking.rows.begin() + static_cast<long>(cut),
                          ranking.rows.end(), before);
        ranking.rows.resize(cut);
        return ranking;
    }

  private:
    std::unordered_map<std::string, Tally, TextHash, std::equal_to<>> m_map;
};

// Day (1..31) and hour of a stored date-time "YYYY-MM-DD HH:MM:SS".
int dayOf(std::string_view stored) {
    if (stored.size() < 13) return 0;
    return (stored[8] - '0') * 10 + (stored[9] - '0');
}
int hourOf(std::string_view stored) {
    if (stored.size() < 13) return 0;
    return (stored[11] - '0') * 10 + (stored[12] - '0');
}

std::string lowerTrimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

class Collector {
  public:
    Collector(QueryDatabase& database, int month, int year) : m_db(database) {
        m_report.month = month;
        m_report.year = year;
        m_report.days = daysInMonth(year, month);
        m_params = {toStoredText({year, month, 1, 0, 0, 0}),
                    toStoredText(firstOfNextMonth(year, month))};
        m_previous.month = month == 1 ? 12 : month - 1;
        m_previous.year = month == 1 ? year - 1 : year;
    }

    MonthReport run() {
        readAccess();
        readUsers();
        readConnections();
        readErrors();
        readRejects();
        readLedger();
        readPrevious();
        return std::move(m_report);
    }

  private:
    // The month's rows of `kind`'s table, `columns` of each; in no particular order, which
    // nothing here depends on.
    void readMonthOf(LogKind kind, std::string_view columns,
                     const std::function<void(const Row&)>& onRow) {
        forEachRowDatedIn(m_db, db::tableOf(kind), columns, m_params[0], m_params[1], onRow);
    }

    // The day's index in the per-day series, or -1 for a date-time outside the month.
    int dayIndex(std::string_view stored) const {
        const int day = dayOf(stored);
        return day >= 1 && day <= m_report.days ? day - 1 : -1;
    }

    void readAccess() {
        auto& r = m_report;
        r.accessPerDay.assign(static_cast<std::size_t>(r.days), Tally{});
        Tallies users, hosts, sites, statuses, methods;
        std::string siteBuffer;
        readMonthOf(LogKind::PA,
                    "\"host\", \"user\", \"datetime\", \"url\", \"request\", \"status\", "
                    "\"size\", CASE WHEN \"cached\" THEN 1 ELSE 0 END",
                    [&](const Row& row) {
                        const std::int64_t size = row.integer(6);
                        const std::string_view stored = row.text(2);
                        ++r.access.count;
                        r.access.bytes += size;
                        if (row.integer(7) != 0) {
                            ++r.cached.count;
                            r.cached.bytes += size;
                        }
                        if (const int day = dayIndex(stored); day >= 0) {
                            ++r.accessPerDay[static_cast<std::size_t>(day)].count;
                            r.accessPerDay[static_cast<std::size_t>(day)].bytes += size;
                        }
                        auto& hour = r.accessPerHour[static_cast<std::size_t>(hourOf(stored) % 24)];
                        ++hour.count;
                        hour.bytes += size;
                        for (auto [tallies, name] :
                             {std::pair{&users, row.text(1)}, std::pair{&hosts, row.text(0)},
                              std::pair{&sites, siteOf(row.text(3), siteBuffer)},
                              std::pair{&methods, row.text(4)}}) {
                            Tally& tally = (*tallies)[name];
                            ++tally.count;
                            tally.bytes += size;
                        }
                        const fmt::format_int code(row.integer(5));
                        Tally& status = statuses[std::string_view(code.data(), code.size())];
                        ++status.count;
                        status.bytes += size;
                    });
        r.users = users.ranked(true, kTopRows);
        r.distinctUsers = users.size() - (users.contains("") ? 1 : 0);
        r.hosts = hosts.ranked(true, kTopRows);
        r.sitesByRequests = sites.ranked(false, kTopRows);
        r.sitesByBytes = sites.ranked(true, kTopRows);
        r.statusCodes = statuses.ranked(false, SIZE_MAX);
        r.methods = methods.ranked(false, SIZE_MAX);

        // Rows of an unknown month name carry the zero date-time, whatever month they came
        // with; the index finds them without reading the month again.
        m_db.forEachRow("SELECT count(*) FROM \"proxy_access\" WHERE \"datetime\" = $1",
                        {toStoredText(DateTime::zero())},
                        [&](const Row& row) { r.zeroDateTimeRows = row.integer(0); });
    }

    void readUsers() {
        auto& r = m_report;
        r.userEventsPerDay.assign(static_cast<std::size_t>(r.days), 0);
        Tallies flags, logins, failedUsers, failedHosts;
        readMonthOf(LogKind::PU, "\"datetime\", \"host\", \"user\", \"flag\"", [&](const Row& row) {
            ++r.userEvents;
            if (const int day = dayIndex(row.text(0)); day >= 0)
                ++r.userEventsPerDay[static_cast<std::size_t>(day)];
            const std::string_view flag = row.text(3);
            ++flags[flag].count;
            if (isLogin(flag)) {
                ++r.loginEvents;
                ++logins[row.text(2)].count;
            }
            if (isFailedLogin(flag)) {
                ++r.failedLogins;
                ++failedUsers[row.text(2)].count;
                ++failedHosts[row.text(1)].count;
            }
        });
        r.flags = flags.ranked(false, kTopRows);
        r.logins = logins.ranked(false, kTopRows);
        r.failedByUser = failedUsers.ranked(false, kTopRows);
        r.failedByHost = failedHosts.ranked(false, kTopRows);
    }

    void readConnections() {
        auto& r = m_report;
        r.connectionsPerDay.assign(static_cast<std::size_t>(r.days), Tally{});
        std::map<std::pair<std::string, std::int64_t>, Tally> protocolPorts;
        Tallies servers;
        readMonthOf(LogKind::PC, "\"datetime\", \"protocol\", \"port\", \"server\", \"total\"",
                    [&](const Row& row) {
                        const std::int64_t total = row.integer(4);
                        ++r.connections.count;
                        r.connections.bytes += total;
                        if (const int day = dayIndex(row.text(0)); day >= 0) {
                            ++r.connectionsPerDay[static_cast<std::size_t>(day)].count;
                            r.connectionsPerDay[static_cast<std::size_t>(day)].bytes += total;
                        }
                        // Few protocols and ports, so a plain map keyed by copies is cheap enough.
                        Tally& pp = protocolPorts[{std::string(row.text(1)), row.integer(2)}];
                        ++pp.count;
                        pp.bytes += total;
                        Tally& server = servers[row.text(3)];
                        ++server.count;
                        server.bytes += total;
                    });
        for (const auto& [key, tally] : protocolPorts)
            r.protocolPorts.push_back({key.first, key.second, tally});
        std::stable_sort(r.protocolPorts.begin(), r.protocolPorts.end(),
                         [](const ProtocolPort& a, const ProtocolPort& b) {
                             return a.tally.count > b.tally.count;
                         });
        // Client-side ports vary widely, so this is a ranking like the others.
        r.protocolPortsDistinct = r.protocolPorts.size();
        if (r.protocolPorts.size() > kTopRows) r.protocolPorts.resize(kTopRows);
        r.servers = servers.ranked(true, kTopRows);
    }

    void readErrors() {
        auto& r = m_report;
        r.errorsPerDay.assign(static_cast<std::size_t>(r.days), 0);
        Tallies messages;
        readMonthOf(LogKind::PE, "\"datetime\", \"error\"", [&](const Row& row) {
            ++r.errors;
            if (const int day = dayIndex(row.text(0)); day >= 0)
                ++r.errorsPerDay[static_cast<std::size_t>(day)];
            ++messages[row.text(1)].count;
        });
        r.messages = messages.ranked(false, kTopErrors);
    }

    // proxy_reject has no date: a line belongs to the month its file is named for.
    void readRejects() {
        auto& r = m_report;
        std::map<std::pair<std::string, std::string>, RejectGroup> groups;
        m_db.forEachRow(
            "SELECT \"file\", \"line\", \"kind\", \"text\", \"reason\" FROM \"proxy_reject\"", {},
            [&](const Row& row) {
                if (isFileOfMonth(row.text(0), m_previous.month, m_previous.year))
                    ++m_previous.figures.rejected;
                if (!isFileOfMonth(row.text(0), r.month, r.year)) return;
                ++r.rejected;
                auto& group = groups[{std::string(row.text(2)), std::string(row.text(4))}];
                ++group.count;
                RejectExample example{std::string(row.text(0)), row.integer(1), {}};
                const auto earlier = [](const RejectExample& a, const RejectExample& b) {
                    return std::tie(a.file, a.line) < std::tie(b.file, b.line);
                };
                auto& examples = group.examples;
                if (examples.size() == kRejectExamples && !earlier(example, examples.back()))
                    return;
                example.text = row.text(3);
                examples.insert(
                    std::upper_bound(examples.begin(), examples.end(), example, earlier),
                    std::move(example));
                if (examples.size() > kRejectExamples) examples.pop_back();
            });
        for (auto& [key, group] : groups) {
            group.kind = key.first;
            group.reason = key.second;
            r.rejects.push_back(std::move(group));
        }
    }

    void readLedger() {
        auto& r = m_report;
        r.ledgerKept = db::hasLedger(m_db);
        if (!r.ledgerKept) return;
        r.import = db::ledgerMonth(m_db, r.month, r.year);
    }

    // The month before, for the overview's changes: of each table one row of sums over the
    // month's rows, and only the sums the overview shows. Its rejects were counted on the
    // way through proxy_reject.
    void readPrevious() {
        KeyFigures& f = m_previous.figures;
        const auto sums = [&](LogKind kind, std::string_view columns,
                              const std::function<void(const Row&)>& onSums) {
            forEachRowDatedIn(m_db, db::tableOf(kind), columns,
                              toStoredText({m_previous.year, m_previous.month, 1, 0, 0, 0}),
                              m_params[0], onSums);
        };
        // Users as the month's own tallies count them: the empty name is no user.
        sums(LogKind::PA,
             "count(*), sum(\"size\"), sum(CASE WHEN \"cached\" THEN 1 ELSE 0 END), "
             "sum(CASE WHEN \"cached\" THEN \"size\" ELSE 0 END), "
             "count(DISTINCT CASE WHEN \"user\" <> '' THEN \"user\" END), "
             "count(DISTINCT \"host\")",
             [&](const Row& row) {
                 f.access = {row.integer(0), row.integer(1)};
                 f.cached = {row.integer(2), row.integer(3)};
                 f.users = row.integer(4);
                 f.hosts = row.integer(5);
             });
        sums(LogKind::PU, "count(*)", [&](const Row& row) { f.userEvents = row.integer(0); });
        sums(LogKind::PC, "count(*)", [&](const Row& row) { f.connections = row.integer(0); });
        sums(LogKind::PE, "count(*)", [&](const Row& row) { f.errors = row.integer(0); });

        const bool rows =
            f.access.count > 0 || f.userEvents > 0 || f.connections > 0 || f.errors > 0;
        if (rows || (m_report.ledgerKept &&
                     !db::importsOf(m_db, m_previous.month, m_previous.year).empty()))
            m_report.previous = m_previous;
    }

    QueryDatabase& m_db;
    MonthReport m_report;
    std::vector<std::string> m_params;  // the month's first second, and the next month's
    PreviousMonth m_previous;           // the month before, held or not
};

}  // namespace

bool isLogin(std::string_view flag) {
    return lowerTrimmed(flag) == "login";
}

bool isFailedLogin(std::string_view flag) {
    const std::string lower = lowerTrimmed(flag);
    return lower.find("fail") != std::string::npos || lower.find("fehl") != std::string::npos;
}

KeyFigures MonthReport::keyFigures() const {
    return {access,
            cached,
            static_cast<std::int64_t>(distinctUsers),
            static_cast<std::int64_t>(hosts.distinct),
            connections.count,
            userEvents,
            errors,
            rejected};
}

MonthReport collectMonth(QueryDatabase& database, int month, int year) {
    return Collector(database, month, year).run();
}

}  // namespace vqrlog::report
