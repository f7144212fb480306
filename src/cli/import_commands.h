#pragma once
// vqrlog-import's two commands besides the ledger's: importing a month, and making a new
// database. Each prints what it has to say and gives the program's exit status.

#include <optional>
#include <string>

#include "app/exit_status.h"

namespace vqrlog::cli {

// The import's inputs; empty when left out, which differs from given as "".
struct ImportInputs {
    std::optional<std::string> db;
    std::optional<std::string> logs;
    std::optional<std::string> month;
    std::optional<std::string> year;
    std::optional<std::string> config;  // the settings file, when named on the command line
};

// How the month is imported: refused when the database holds it, or brought up to date.
struct ImportMode {
    bool update = false;
    bool verify = false;        // with update: hash files that look unchanged too
    bool currentMonth = false;  // the running month instead of the previous one
};

// Imports the month the inputs name, the rest taken from the settings file and the calendar
// as the window takes them. Refusals, failures and warnings go to standard error; without
// `quiet`, progress on a terminal and, when the month was imported, the completion message and
// a summary on standard output.
// `waitSeconds`: how long to wait for a database another program holds (none: as long as it
// takes).
// `settingsFile`: where AccessDB and Logpath are read from when not given.
int importMonth(const ImportInputs& given, const ImportMode& mode, const std::string& settingsFile,
                bool quiet, std::optional<unsigned> waitSeconds);

// Makes a new database with the import's tables at `location`; never over an existing one. On
// a Citus coordinator, each distributed table gets `shardCount` shards. Says so unless `quiet`.
int createDatabase(const std::string& location, int shardCount, bool quiet);

}  // namespace vqrlog::cli
