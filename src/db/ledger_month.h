#pragma once
// A month of the import ledger read as one: a month kept up to date is many runs, each with
// the part of its files it read, and everything that tells of the month (listing it, removing
// it, its report) shows the sum of them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/log_kind.h"
#include "db/database.h"
#include "db/ledger.h"

namespace vqrlog::db {

struct LedgerMonth {
    int month = 0;
    int year = 0;
    std::int64_t runs = 0;
    std::string firstStarted;  // when its first run started, in the stored form
    std::string lastFinished;  // when its last run committed
    std::string login;         // who ran the last run, with which program and version
    std::string program;
    std::string version;
    std::array<std::int64_t, kLogKindCount> rows{};  // by indexOf(kind), summed over the runs
    std::int64_t rejected = 0;                       // summed over the runs
    // Each file once, in byte order of its path: size, modification time, hash and line count
    // as its latest read left them; rows and rejects summed over all its reads, its first and
    // last date-time over all of them.
    std::vector<LedgerFile> files;
};

// Every month the ledger holds, oldest first; none on a database without the ledger.
std::vector<LedgerMonth> ledgerMonths(StatementRunner& database);
// The month, when the ledger holds a run of it.
std::optional<LedgerMonth> ledgerMonth(StatementRunner& database, int month, int year);

}  // namespace vqrlog::db
