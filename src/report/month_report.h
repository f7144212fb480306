#pragma once
// What the month report shows, gathered from the database in one pass over each table's
// rows of the month; the page is written from this alone.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/log_kind.h"
#include "db/ledger_month.h"
#include "db/query.h"
#include "report/dated_rows.h"
#include "report/page_names.h"
#include "report/page_settings.h"

namespace vqrlog::report {

using db::QueryDatabase;
using db::QueryError;
using db::Row;

inline constexpr std::size_t kTopErrors = 10;      // most frequent error messages
inline constexpr std::size_t kRejectExamples = 3;  // example lines per kind and reason
inline constexpr std::size_t kRejectTextChars = 120;

struct Tally {
    std::int64_t count = 0;
    std::int64_t bytes = 0;

    bool operator==(const Tally&) const = default;
};

// One row of a ranking: a user, host, site, server, status code, method, message ...
struct Ranked {
    std::string name;  // a user or host under its pseudonym, when they are on
    std::int64_t count = 0;
    std::int64_t bytes = 0;
    std::string display = {};  // a user's or host's display name from the alias file, or empty
};

// A user or a client host (of requests without a user) in a group of the alias file.
struct GroupMember {
    SubjectKind kind = SubjectKind::User;
    Ranked row;
};

// A group of the alias file with its members' requests of the month.
struct Group {
    std::string name;
    Tally tally;                       // its members' together
    std::vector<GroupMember> members;  // by bytes, cut to the rankings' rows
    std::size_t distinct = 0;          // members before the cut
};

// A ranking cut to its first rows, with what it held in all.
struct Ranking {
    std::vector<Ranked> rows;
    std::size_t distinct = 0;  // names before the cut
};

struct ProtocolPort {
    std::string protocol;
    std::int64_t port = 0;
    Tally tally;
};

struct RejectExample {
    std::string file;
    std::int64_t line = 0;
    std::string text;  // as stored; cut when shown
};

struct RejectGroup {
    std::string kind;
    std::string reason;
    std::int64_t count = 0;
    std::vector<RejectExample> examples;  // the first by file and line
};

// The overview's figures of a month, by which it is set against the month before.
struct KeyFigures {
    Tally access;
    Tally cached;
    std::int64_t users = 0;  // named users
    std::int64_t hosts = 0;
    std::int64_t connections = 0;
    std::int64_t userEvents = 0;
    std::int64_t errors = 0;
    std::int64_t rejected = 0;  // rejected lines of the month (month_rejects.h)

    bool operator==(const KeyFigures&) const = default;
};

struct PreviousMonth {
    int month = 0;
    int year = 0;
    KeyFigures figures;
};

// True for the status of a refused request: 400 to 599 (403 forbidden, 407 proxy
// authentication required, 404, 502 ...).
inline bool isRefusal(std::int64_t status) {
    return status >= 400 && status < 600;
}

// The month's refused requests (isRefusal).
struct Refusals {
    Tally tally;
    std::vector<std::int64_t> perDay;
    Ranking byStatus;  // every status, by requests
    Ranking byUser;    // by requests; the empty name stands for requests without a user
    Ranking bySite;    // by requests
};

struct MonthReport {
    int month = 0;
    int year = 0;
    int days = 0;  // days of the month; the per-day series have this many entries
    std::size_t topRows = kDefaultTopRows;  // the rankings' rows, as the settings say
    // Users and hosts under pseudonyms: the texts of the logs that may name them (error
    // messages, rejected lines) are left out.
    bool pseudonymous = false;

    // proxy_access
    Tally access;
    Tally cached;
    std::vector<Tally> accessPerDay;
    std::array<Tally, 24> accessPerHour{};
    Ranking users;                  // by bytes; the empty name stands for requests without a user
    std::size_t distinctUsers = 0;  // named users only
    Ranking hosts;                  // by bytes
    Ranking sitesByRequests;
    Ranking sitesByBytes;
    Ranking domainsByRequests;  // the sites' registrable domains (registrable_domain.h)
    Ranking domainsByBytes;
    Ranking statusCodes;  // by requests
    Ranking methods;      // by requests
    Refusals refusals;
    std::vector<Group> groups;  // the alias file's groups, by name

    // proxy_user
    std::int64_t userEvents = 0;
    std::vector<std::int64_t> userEventsPerDay;
    Ranking flags;   // events per flag
    Ranking logins;  // per user
    std::int64_t loginEvents = 0;
    Ranking failedByUser;  // failed logins
    Ranking failedByHost;
    std::int64_t failedLogins = 0;

    // proxy_connection
    Tally connections;  // bytes: total
    std::vector<Tally> connectionsPerDay;
    std::vector<ProtocolPort> protocolPorts;  // the first by connections
    std::size_t protocolPortsDistinct = 0;    // before the cut
    Ranking servers;                          // by bytes

    // proxy_error
    std::int64_t errors = 0;
    std::vector<std::int64_t> errorsPerDay;
    Ranking messages;  // the most frequent

    // proxy_reject, and rows that carry the zero date-time
    std::int64_t rejected = 0;
    std::vector<RejectGroup> rejects;  // by kind, then reason
    std::int64_t zeroDateTimeRows = 0;

    // The import ledger; older databases keep none.
    bool ledgerKept = false;
    std::optional<db::LedgerMonth> import;  // all the month's runs

    // The calendar month before, when the database holds it: a run of it in the ledger, or
    // rows (a database imported before the ledger has rows only). Its figures only.
    std::optional<PreviousMonth> previous;

    // This month's own overview figures.
    KeyFigures keyFigures() const;

    // True when no table holds a row of the month.
    bool empty() const {
        return access.count == 0 && userEvents == 0 && connections.count == 0 && errors == 0;
    }
};

// Tallies a month's rows as readDatedRows hands them over (a sink of it), then reads what else the
// page shows; its rankings as collectMonth says.
class MonthCollection : public DatedRowSink {
  public:
    // The month's report once every row went by. Throws QueryError.
    virtual MonthReport finish() = 0;
};
std::unique_ptr<MonthCollection> monthCollection(QueryDatabase& database, int month, int year,
                                                 const PageSettings& settings);

// Reads the month from `database`: each table once, the month found by its date-time range.
// The rankings follow `settings`: their rows, the names left out, the groups, and every user
// and host under its pseudonym when they are on (the real names never leave here then).
// Throws QueryError.
MonthReport collectMonth(QueryDatabase& database, int month, int year,
                         const PageSettings& settings = {});

// True for a user-log flag that records a login, and for one that records a failed login.
bool isLogin(std::string_view flag);
bool isFailedLogin(std::string_view flag);

}  // namespace vqrlog::report
