#pragma once
// The rows of an import table dated in a span (a month, a year), read along a path whose cost
// does not depend on the order the rows were stored in. Walking the date-time index visits the
// rows in time order; when they were stored out of it, each row costs a random page read, which
// is many times a plain scan. Scanning the whole table instead reads every other month too.
//
// A month's pages are tallied by several collectors (the month's, its users', the year's): the
// rows of each kind are read once and handed to all of them, as rows of the kind's own shape.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/log_kind.h"
#include "db/query.h"
#include "db/tables.h"

namespace vqrlog::report {

// Calls `onRow` with `columns` (a SELECT list) of each row of `table` whose date-time lies in
// [from, to), stored date-times both; in no particular order. A list of aggregates gives one
// row for the span, or none for a span without rows (on SQLite): count nothing then.
// Throws db::QueryError.
void forEachRowDatedIn(db::QueryDatabase& database, const db::TableDef& table,
                       std::string_view columns, const std::string& from, const std::string& to,
                       const std::function<void(const db::Row&)>& onRow);

// Names numbered in the order they turn up in a reading, so that each is looked up once per row
// and not once by every sink: these sinks tally by number, in plain arrays.
class NameNumbers {
  public:
    std::uint32_t number(std::string_view name);
    const std::deque<std::string>& names() const { return m_names; }  // by number

  private:
    // A name's hash beside its number, in one open-addressed table: a look-up, made for every
    // row, mostly touches one slot and compares the name only when the hashes match.
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t numberAndOne = 0;  // 0: free
    };
    void grow();

    std::deque<std::string> m_names;  // a deque never moves them
    std::vector<Slot> m_slots;        // a power of two of them, at most half taken
};

// The users, client hosts and sites of one reading. A user's number is the same in the access
// rows and the user log's.
struct DatedNames {
    NameNumbers users, hosts, sites;
};

// The rows of each kind as the pages read them; texts as stored, valid during the call that
// receives them. Date-times are "YYYY-MM-DD HH:MM:SS".
struct AccessRow {
    std::string_view host, user, datetime, url, request;
    std::string_view site;  // of the URL (siteOf)
    std::int64_t status = 0;
    std::int64_t size = 0;
    bool cached = false;
    std::uint32_t userNumber = 0, hostNumber = 0, siteNumber = 0;  // in the reading's DatedNames
};
struct UserEventRow {
    std::string_view datetime, host, user, flag;
    std::uint32_t userNumber = 0, hostNumber = 0;
};
struct ConnectionRow {
    std::string_view datetime, protocol, server;
    std::int64_t port = 0;
    std::int64_t total = 0;
};
struct ErrorRow {
    std::string_view datetime, error;
};

// What tallies rows as they go by; each kind it has no use for it leaves alone.
class DatedRowSink {
  public:
    virtual ~DatedRowSink() = default;
    // Whether it tallies rows of `kind`: a kind no sink tallies is not read.
    virtual bool reads(LogKind) const { return true; }
    virtual void access(const AccessRow&) {}
    virtual void userEvent(const UserEventRow&) {}
    virtual void connection(const ConnectionRow&) {}
    virtual void error(const ErrorRow&) {}
    // Every row of a reading went by; its names by number. Called on the reading's thread.
    virtual void readingDone(const DatedNames&) {}
};

// The stored date-times of a month's first second and of the next month's: the span its rows lie
// in.
struct DatedSpan {
    std::string from, to;
};
DatedSpan monthSpan(int month, int year);

// Reads the rows of every kind dated in [from, to) once, in no particular order, and hands each
// to every sink of `here`, on this thread, and of `beside`, on a thread of their own that takes
// copies of the rows in blocks: the two groups tally side by side. When this returns, every
// sink has had every row and readingDone. Throws db::QueryError (the sinks beside are done with by
// then).
void readDatedRows(db::QueryDatabase& database, const std::string& from, const std::string& to,
                   std::span<DatedRowSink* const> here, std::span<DatedRowSink* const> beside = {});

// The months of `year` (1 to 12) in which any import table holds a row, each found by one look
// into the tables' date-time indexes; nothing when a table has no such index (a database made
// before it, which no import has touched since), where every look would read the table whole.
// Throws db::QueryError.
std::optional<std::vector<int>> monthsHoldingRows(db::QueryDatabase& database, int year);

}  // namespace vqrlog::report
