#pragma once
// vqrlog-import --list, --remove, --remove-before and --apply-retention: the months a database
// holds, a month taken back out, and the months before one, or those the retention lets go.

#include <optional>
#include <string>

#include "app/settings.h"

namespace vqrlog::cli {

// How a removal goes.
struct RemovalMode {
    bool yes = false;  // without asking; without a terminal there is no other way
    // How long in all to wait for a database another program holds; none: 10 s for a SQLite
    // file, as long as it takes for a server.
    std::optional<unsigned> waitSeconds;
};

// Prints one line per month held, oldest first, as aligned text or as CSV. Gives the exit
// status: 0, or 1 when the database cannot be read.
int listMonths(const std::string& location, bool csv);

// Removes what the ledger says the month's runs stored, under the import's write lock, after
// showing it and, unless `mode.yes`, asking on the terminal. Gives the exit status: 0 removed,
// 1 refused or failed (nothing removed), 2 neither a terminal to ask on nor `yes`.
int removeMonth(const std::string& location, const std::string& month, const std::string& year,
                const RemovalMode& mode);

// Removes, as removeMonth does, every month the ledger holds before `before` ("MM/YYYY", at most
// the running month), in one transaction, after showing each and asking as removeMonth does; says
// which months before it an earlier version stored, which stay. Gives the exit status: 0 removed
// or nothing to remove, 1 refused or failed (nothing removed), 2 as removeMonth.
int removeBefore(const std::string& location, const std::string& before, const RemovalMode& mode);

// Removes as removeBefore does every month that KeepMonths in `settings` (read from
// `settingsFile`) lets go by today's date, from the database settings.accessDB names; says so
// and removes nothing when no KeepMonths is set. A KeepMonths it can't read gives 1.
int applyRetention(const Settings& settings, const std::string& settingsFile,
                   const RemovalMode& mode);

}  // namespace vqrlog::cli
