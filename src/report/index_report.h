#pragma once
// What the index of a folder of pages shows: every year the database holds, each with the
// figures of its months as the year page counts them, so that the index and a year's page
// never disagree.

#include <vector>

#include "db/query.h"
#include "report/year_report.h"

namespace vqrlog::report {

struct IndexReport {
    std::vector<YearReport> years;  // newest first; only years with a month imported

    bool empty() const { return years.empty(); }
};

// The years from the oldest to the newest date-time any log kind's table holds (the zero
// date-time aside) and those of the ledger's runs, as the database gives them.
std::vector<int> yearsHeld(QueryDatabase& database);

// Reads every year the database holds; a year in `alreadyRead` (read by the caller for its
// page) is taken as it is rather than read again. Throws QueryError.
IndexReport collectIndex(QueryDatabase& database, std::vector<YearReport> alreadyRead = {});

}  // namespace vqrlog::report
