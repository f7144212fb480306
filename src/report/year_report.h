#pragma once
// What the year page shows: per month the traffic, users, cache share, connections, errors
// and rejects, and the year's top users and sites with their figures per month. Read in one
// pass over each table's rows of the year.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "report/month_report.h"

namespace vqrlog::report {

struct MonthFigures {
    Tally access;
    Tally cached;
    std::size_t users = 0;  // named users with a request
    Tally connections;      // bytes: total
    std::int64_t userEvents = 0;
    std::int64_t errors = 0;
    std::int64_t rejected = 0;  // rejected lines of the month (month_rejects.h)

    // True when no table holds a row of the month; its page would be refused.
    bool empty() const {
        return access.count == 0 && userEvents == 0 && connections.count == 0 && errors == 0;
    }
};

// A user or site of the year's ranking, with its figures in each month.
struct YearRanked {
    std::string name;  // a user under its pseudonym, when they are on
    Tally year;
    std::array<Tally, 12> months{};
    std::string display = {};  // a user's display name from the alias file, or empty
};

struct YearReport {
    int year = 0;
    std::size_t topRows = kDefaultTopRows;  // the rankings' rows, as the settings say
    std::array<MonthFigures, 12> months{};
    // Whether the database holds the month: a run of it in the ledger, or rows (a database
    // imported before the ledger has rows only). A month never imported has no figures to
    // show, and none of its own count in `whole`.
    std::array<bool, 12> imported{};
    MonthFigures whole;             // the months imported; users: distinct over the year
    std::vector<YearRanked> users;  // by bytes; the empty name: requests without a user
    std::size_t usersDistinct = 0;  // names in the ranking before the cut
    std::vector<YearRanked> sites;  // by requests
    std::size_t sitesDistinct = 0;

    bool empty() const { return whole.empty(); }
};

// Tallies a year's rows as readDatedRows hands them over (a sink of it, given the whole year or
// its months one by one), then reads its rejects and runs; as collectYear says.
class YearCollection : public DatedRowSink {
  public:
    // Throws QueryError.
    virtual YearReport finish() = 0;
};
std::unique_ptr<YearCollection> yearCollection(QueryDatabase& database, int year,
                                               const PageSettings& settings);

// Reads the year from `database`; its rankings follow `settings` as the month's do
// (collectMonth). Throws QueryError.
YearReport collectYear(QueryDatabase& database, int year, const PageSettings& settings = {});

}  // namespace vqrlog::report
