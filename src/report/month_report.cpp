#include "report/month_report.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <string_view>
#include <tuple>

#include "base/datetime.h"
#include "db/ledger.h"
#include "report/dated_rows.h"
#include "report/format.h"
#include "report/month_rejects.h"
#include "report/ranking.h"
#include "report/registrable_domain.h"
#include "report/shown_names.h"

namespace vqrlog::report {

namespace {

using Tallies = TalliesByName<Tally>;

// The first `limit` names of `tallies` by `order`, and how many there were; a name `excluded`
// matches is left out, from the count too.
Ranking ranking(const Tallies& tallies, RankedBy order, std::size_t limit,
                const NamePatterns& excluded = {}) {
    Ranking top;
    top.rows.reserve(tallies.size());
    for (const auto& [name, tally] : tallies)
        if (!excluded.matches(name)) top.rows.push_back({name, tally.count, tally.bytes});
    top.distinct = top.rows.size();
    keepFirst(top.rows, order, limit, [](const Ranked& row) {
        return Tally{row.count, row.bytes};
    });
    return top;
}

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

class Collector final : public MonthCollection {
  public:
    Collector(QueryDatabase& database, int month, int year, const PageSettings& settings)
        : m_db(database), m_settings(settings), m_rows(settings.topRows) {
        auto& r = m_report;
        r.topRows = settings.topRows;
        r.month = month;
        r.year = year;
        r.days = daysInMonth(year, month);
        const auto days = static_cast<std::size_t>(r.days);
        r.accessPerDay.assign(days, Tally{});
        r.refusals.perDay.assign(days, 0);
        r.userEventsPerDay.assign(days, 0);
        r.connectionsPerDay.assign(days, Tally{});
        r.errorsPerDay.assign(days, 0);
        m_grouped = !settings.aliases.groups().empty();
        m_from = monthSpan(month, year).from;
        m_previous.month = month == 1 ? 12 : month - 1;
        m_previous.year = month == 1 ? year - 1 : year;
    }

    void access(const AccessRow& row) override {
        auto& r = m_report;
        const std::int64_t size = row.size;
        ++r.access.count;
        r.access.bytes += size;
        if (row.cached) {
            ++r.cached.count;
            r.cached.bytes += size;
        }
        const int day = dayIndex(row.datetime);
        if (day >= 0) {
            ++r.accessPerDay[static_cast<std::size_t>(day)].count;
            r.accessPerDay[static_cast<std::size_t>(day)].bytes += size;
        }
        auto& hour = r.accessPerHour[static_cast<std::size_t>(hourOf(row.datetime) % 24)];
        ++hour.count;
        hour.bytes += size;
        // Only the alias file's groups need the hosts of requests without a user.
        if (m_grouped && row.user.empty()) add(m_hostsWithoutUserByNumber, row.hostNumber, size);
        add(m_usersByNumber, row.userNumber, size);
        add(m_hostsByNumber, row.hostNumber, size);
        add(m_sitesByNumber, row.siteNumber, size);
        Tally& method = m_methods[row.request];
        ++method.count;
        method.bytes += size;
        const fmt::format_int code(row.status);
        const std::string_view codeText(code.data(), code.size());
        Tally& status = m_statuses[codeText];
        ++status.count;
        status.bytes += size;
        if (isRefusal(row.status)) {
            auto& refused = r.refusals;
            ++refused.tally.count;
            refused.tally.bytes += size;
            if (day >= 0) ++refused.perDay[static_cast<std::size_t>(day)];
            add(m_refusedUsersByNumber, row.userNumber, size);
            add(m_refusedSitesByNumber, row.siteNumber, size);
            Tally& tally = m_refusedStatuses[codeText];
            ++tally.count;
            tally.bytes += size;
        }
    }

    void userEvent(const UserEventRow& row) override {
        auto& r = m_report;
        ++r.userEvents;
        if (const int day = dayIndex(row.datetime); day >= 0)
            ++r.userEventsPerDay[static_cast<std::size_t>(day)];
        ++m_flags[row.flag].count;
        if (isLogin(row.flag)) {
            ++r.loginEvents;
            ++m_logins[row.user].count;
        }
        if (isFailedLogin(row.flag)) {
            ++r.failedLogins;
            ++m_failedUsers[row.user].count;
            ++m_failedHosts[row.host].count;
        }
    }

    void connection(const ConnectionRow& row) override {
        auto& r = m_report;
        ++r.connections.count;
        r.connections.bytes += row.total;
        if (const int day = dayIndex(row.datetime); day >= 0) {
            ++r.connectionsPerDay[static_cast<std::size_t>(day)].count;
            r.connectionsPerDay[static_cast<std::size_t>(day)].bytes += row.total;
        }
        // Keyed by a copy of the protocol, a short name; the map's order, by protocol and port,
        // orders equal counts in the ranking.
        Tally& pp = m_protocolPorts[{std::string(row.protocol), row.port}];
        ++pp.count;
        pp.bytes += row.total;
        Tally& server = m_servers[row.server];
        ++server.count;
        server.bytes += row.total;
    }

    void error(const ErrorRow& row) override {
        auto& r = m_report;
        ++r.errors;
        if (const int day = dayIndex(row.datetime); day >= 0)
            ++r.errorsPerDay[static_cast<std::size_t>(day)];
        ++m_messages[row.error].count;
    }

    void readingDone(const DatedNames& names) override {
        for (auto [tallies, byNumber, numbers] :
             {std::tuple{&m_users, &m_usersByNumber, &names.users},
              std::tuple{&m_hosts, &m_hostsByNumber, &names.hosts},
              std::tuple{&m_sites, &m_sitesByNumber, &names.sites},
              std::tuple{&m_hostsWithoutUser, &m_hostsWithoutUserByNumber, &names.hosts},
              std::tuple{&m_refusedUsers, &m_refusedUsersByNumber, &names.users},
              std::tuple{&m_refusedSites, &m_refusedSitesByNumber, &names.sites}}) {
            const auto& named = numbers->names();
            for (std::size_t number = 0; number < byNumber->size(); ++number)
                if (const Tally& tally = (*byNumber)[number]; tally.count > 0)
                    (*tallies)[named[number]] = tally;
            *byNumber = {};
        }
    }

    MonthReport finish() override {
        rankAccess();
        rankUserEvents();
        rankConnections();
        m_report.messages = ranking(m_messages, RankedBy::Count, kTopErrors);
        readRejects();
        readLedger();
        readPrevious();
        showNames(m_report, m_settings);
        return std::move(m_report);
    }

  private:
    static void add(std::vector<Tally>& tallies, std::uint32_t number, std::int64_t size) {
        if (number >= tallies.size()) tallies.resize(std::size_t{number} + 1);
        ++tallies[number].count;
        tallies[number].bytes += size;
    }

    // The day's index in the per-day series, or -1 for a date-time outside the month.
    int dayIndex(std::string_view stored) const {
        const int day = dayOf(stored);
        return day >= 1 && day <= m_report.days ? day - 1 : -1;
    }

    void rankAccess() {
        auto& r = m_report;
        const auto& s = m_settings;
        r.refusals.byStatus = ranking(m_refusedStatuses, RankedBy::Count, SIZE_MAX);
        r.refusals.byUser = ranking(m_refusedUsers, RankedBy::Count, m_rows, s.excludedUsers);
        r.refusals.bySite = ranking(m_refusedSites, RankedBy::Count, m_rows, s.excludedSites);
        r.users = ranking(m_users, RankedBy::Bytes, m_rows, s.excludedUsers);
        r.distinctUsers = m_users.named();
        r.hosts = ranking(m_hosts, RankedBy::Bytes, m_rows, s.excludedHosts);
        r.sitesByRequests = ranking(m_sites, RankedBy::Count, m_rows, s.excludedSites);
        r.sitesByBytes = ranking(m_sites, RankedBy::Bytes, m_rows, s.excludedSites);
        // Each site's domain once, not each row's: a month has far fewer sites than requests.
        // A site left out of the rankings counts in no domain either.
        Tallies domains;
        for (const auto& [site, tally] : m_sites) {
            if (s.excludedSites.matches(site)) continue;
            Tally& domain = domains[registrableDomain(site)];
            domain.count += tally.count;
            domain.bytes += tally.bytes;
        }
        r.domainsByRequests = ranking(domains, RankedBy::Count, m_rows);
        r.domainsByBytes = ranking(domains, RankedBy::Bytes, m_rows);
        if (m_grouped) r.groups = groupsOf(m_users, m_hostsWithoutUser);
        r.statusCodes = ranking(m_statuses, RankedBy::Count, SIZE_MAX);
        r.methods = ranking(m_methods, RankedBy::Count, SIZE_MAX);

        // Rows of an unknown month name carry the zero date-time, whatever month they came
        // with; the index finds them without reading the month again.
        m_db.forEachRow("SELECT count(*) FROM \"proxy_access\" WHERE \"datetime\" = $1",
                        {toStoredText(DateTime::zero())},
                        [&](const Row& row) { r.zeroDateTimeRows = row.integer(0); });
    }

    void rankUserEvents() {
        auto& r = m_report;
        const auto& s = m_settings;
        r.flags = ranking(m_flags, RankedBy::Count, m_rows);
        r.logins = ranking(m_logins, RankedBy::Count, m_rows, s.excludedUsers);
        r.failedByUser = ranking(m_failedUsers, RankedBy::Count, m_rows, s.excludedUsers);
        r.failedByHost = ranking(m_failedHosts, RankedBy::Count, m_rows, s.excludedHosts);
    }

    void rankConnections() {
        auto& r = m_report;
        for (const auto& [key, tally] : m_protocolPorts)
            r.protocolPorts.push_back({key.first, key.second, tally});
        std::stable_sort(r.protocolPorts.begin(), r.protocolPorts.end(),
                         [](const ProtocolPort& a, const ProtocolPort& b) {
                             return a.tally.count > b.tally.count;
                         });
        // Client-side ports vary widely, so this is a ranking like the others.
        r.protocolPortsDistinct = r.protocolPorts.size();
        if (r.protocolPorts.size() > m_rows) r.protocolPorts.resize(m_rows);
        r.servers = ranking(m_servers, RankedBy::Bytes, m_rows);
    }

    // The month's rejected lines, and those of the month before counted on the way, for the
    // overview's change.
    void readRejects() {
        auto& r = m_report;
        std::map<std::pair<std::string, std::string>, RejectGroup> groups;
        const CalendarMonth months[] = {{r.month, r.year}, {m_previous.month, m_previous.year}};
        forEachRejectOf(
            m_db, months, "r.\"file\", r.\"line\", r.\"kind\", r.\"text\", r.\"reason\"",
            [&](const Row& row, std::size_t month) {
                if (month == 1) {
                    ++m_previous.figures.rejected;
                    return;
                }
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

    // The alias file's groups, each with its users and the hosts of its requests without a
    // user: a request counts for its user, or for its host when it has none, as on the users'
    // pages, so that no request counts twice in a group. Members left out of the rankings are
    // left out here too.
    std::vector<Group> groupsOf(const Tallies& users, const Tallies& hostsWithoutUser) const {
        const auto& s = m_settings;
        std::map<std::string, Group, std::less<>> groups;
        for (const auto& name : s.aliases.groups()) groups[name].name = name;
        for (const auto& [kind, tallies, excluded] :
             {std::tuple{SubjectKind::User, &users, &s.excludedUsers},
              std::tuple{SubjectKind::Host, &hostsWithoutUser, &s.excludedHosts}})
            for (const auto& [name, tally] : *tallies) {
                const Alias* alias = s.aliases.find(name);
                if (name.empty() || !alias || alias->group.empty() || excluded->matches(name))
                    continue;
                auto& group = groups.find(alias->group)->second;
                group.tally.count += tally.count;
                group.tally.bytes += tally.bytes;
                group.members.push_back({kind, {name, tally.count, tally.bytes}});
            }
        std::vector<Group> list;
        for (auto& [name, group] : groups) {
            group.distinct = group.members.size();
            // By bytes as the other rankings, equal ones by name, whatever the backend's order.
            std::sort(group.members.begin(), group.members.end(),
                      [](const GroupMember& a, const GroupMember& b) {
                          return std::tie(b.row.bytes, b.row.count, a.kind, a.row.name) <
                                 std::tie(a.row.bytes, a.row.count, b.kind, b.row.name);
                      });
            if (group.members.size() > m_rows) group.members.resize(m_rows);
            list.push_back(std::move(group));
        }
        return list;
    }

    void readLedger() {
        auto& r = m_report;
        r.ledgerKept = db::hasLedger(m_db);
        if (!r.ledgerKept) return;
        r.import = db::ledgerMonth(m_db, r.month, r.year);
    }

    // The month before, for the overview's changes: of each kind's table one row of sums over
    // the month's rows, and only the sums the overview shows. Its rejects were counted on the
    // way through proxy_reject.
    void readPrevious() {
        bool rows = false;
        for (const auto& kind : kKindReadings)
            forEachRowDatedIn(m_db, db::tableOf(kind.kind), kind.previousSums,
                              toStoredText({m_previous.year, m_previous.month, 1, 0, 0, 0}), m_from,
                              [&](const Row& sums) {
                                  rows = rows || sums.integer(0) > 0;
                                  kind.takePrevious(m_previous.figures, sums);
                              });
        if (rows || (m_report.ledgerKept &&
                     !db::importsOf(m_db, m_previous.month, m_previous.year).empty()))
            m_report.previous = m_previous;
    }

    // What the month reads of each kind's table: the month's rows, for the kind's figures and
    // its section, and of the month before the sums that the overview sets them against.
    struct KindReading {
        LogKind kind;
        std::string_view previousSums;  // a SELECT list of aggregates, count(*) first
        void (*takePrevious)(KeyFigures& figures, const Row& sums);
    };
    static constexpr auto kKindReadings = std::to_array<KindReading>({
        // Users as the month's own tallies count them: the empty name is no user.
        {LogKind::PA,
         "count(*), sum(\"size\"), sum(CASE WHEN \"cached\" THEN 1 ELSE 0 END), "
         "sum(CASE WHEN \"cached\" THEN \"size\" ELSE 0 END), "
         "count(DISTINCT CASE WHEN \"user\" <> '' THEN \"user\" END), "
         "count(DISTINCT \"host\")",
         [](KeyFigures& f, const Row& row) {
             f.access = {row.integer(0), row.integer(1)};
             f.cached = {row.integer(2), row.integer(3)};
             f.users = row.integer(4);
             f.hosts = row.integer(5);
         }},
        {LogKind::PU, "count(*)",
         [](KeyFigures& f, const Row& row) { f.userEvents = row.integer(0); }},
        {LogKind::PC, "count(*)",
         [](KeyFigures& f, const Row& row) { f.connections = row.integer(0); }},
        {LogKind::PE, "count(*)", [](KeyFigures& f, const Row& row) { f.errors = row.integer(0); }},
    });
    static_assert(followsTheKinds(kKindReadings), "what the month reads of the month before");

    QueryDatabase& m_db;
    const PageSettings& m_settings;
    std::size_t m_rows;  // the rankings' rows
    MonthReport m_report;
    bool m_grouped = false;  // the alias file has groups
    // The rows' figures by name while they go by; the users', hosts' and sites' by their number
    // in the reading until it is done.
    std::vector<Tally> m_usersByNumber, m_hostsByNumber, m_sitesByNumber,
        m_hostsWithoutUserByNumber, m_refusedUsersByNumber, m_refusedSitesByNumber;
    Tallies m_users, m_hosts, m_sites, m_statuses, m_methods, m_hostsWithoutUser;
    Tallies m_refusedUsers, m_refusedSites, m_refusedStatuses;
    Tallies m_flags, m_logins, m_failedUsers, m_failedHosts;
    std::map<std::pair<std::string, std::int64_t>, Tally> m_protocolPorts;
    Tallies m_servers, m_messages;
    std::string m_from;        // the month's first second
    PreviousMonth m_previous;  // the month before, held or not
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

std::unique_ptr<MonthCollection> monthCollection(QueryDatabase& database, int month, int year,
                                                 const PageSettings& settings) {
    return std::make_unique<Collector>(database, month, year, settings);
}

MonthReport collectMonth(QueryDatabase& database, int month, int year,
                         const PageSettings& settings) {
    const auto collection = monthCollection(database, month, year, settings);
    DatedRowSink* const sinks[] = {collection.get()};
    const auto span = monthSpan(month, year);
    readDatedRows(database, span.from, span.to, sinks);
    return collection->finish();
}

}  // namespace vqrlog::report
