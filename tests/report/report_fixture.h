#pragma once
// A small month imported for the report's tests: a generated March 2004 of all four kinds,
// plus lines carrying markup, as an attacker could put it into a log (a user name, a URL, an
// error message, a rejected line).

#include <filesystem>
#include <string>

#include "report/month_report.h"
#include "support/test_backend.h"

namespace vqrlog::testing {

inline constexpr int kFixtureMonth = 3;
inline constexpr int kFixtureYear = 2004;

// Writes the month's logs into dir/logs and imports them into `location` with the import run.
void importFixtureMonth(const TempDir& dir, const std::string& location);

// Imports the logs in `logs` as the month into `location` with the import run.
void importLogs(const std::filesystem::path& logs, const std::string& location, int month,
                int year);

// Writes the lines of `file` back in a shuffled order, as a proxy's log holds them after a
// restart; each line keeps its own bytes and line end.
void shuffleLines(const std::filesystem::path& file, unsigned seed);

// The page of the month read from `location`, as vqrlog-report writes it.
std::string reportPage(const std::string& location, int month = kFixtureMonth,
                       int year = kFixtureYear);

// Creates the import ledger's two tables in the backend's dialect.
void createLedger(TestBackend& backend, BackendKind kind);

}  // namespace vqrlog::testing
