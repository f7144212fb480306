#pragma once
// vqrlog-import --list and --remove: the months a database holds, and a month taken back out.

#include <string>

namespace vqrlog::cli {

// Prints one line per month held, oldest first, as aligned text or as CSV. Gives the exit
// status: 0, or 1 when the database cannot be read.
int listMonths(const std::string& location, bool csv);

// Removes what the ledger says the month's runs stored, under the import's write lock, after
// showing it and, unless `yes`, asking on the terminal. Gives the exit status: 0 removed,
// 1 refused or failed (nothing removed), 2 neither a terminal to ask on nor `yes`.
int removeMonth(const std::string& location, const std::string& month, const std::string& year,
                bool yes);

}  // namespace vqrlog::cli
