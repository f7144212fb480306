#pragma once
// A small month imported for the report's tests: a generated March 2004 of all four kinds,
// plus lines carrying markup, as an attacker could put it into a log (a user name, a URL, an
// error message, a rejected line).

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "db/query.h"
#include "report/month_report.h"
#include "support/test_backend.h"

namespace vqrlog::testing {

inline constexpr int kFixtureMonth = 3;
inline constexpr int kFixtureYear = 2004;

// Writes the month's logs into dir/logs and imports them into `location` with the import run.
void importFixtureMonth(const TempDir& dir, const std::string& location);

// A test on each backend, of the month imported into a database of the test's own. Without a
// PostgreSQL server m_backend is null (makeTestBackend says why), and the test returns at once.
class FixtureMonthTest : public ::testing::TestWithParam<BackendKind> {
  protected:
    void SetUp() override;

    TempDir m_dir;
    std::unique_ptr<TestBackend> m_backend;
    std::string m_location;  // the database
};

// A test on each backend of a database holding three months, read through a query connection:
// the fixture month (markup in its logs), May and December of the year before, generated; a
// year with a gap, and a year of one month.
class ThreeMonthsTest : public ::testing::TestWithParam<BackendKind> {
  protected:
    void SetUp() override;

    TempDir m_dir;
    std::unique_ptr<TestBackend> m_backend;
    std::string m_location;
    std::unique_ptr<db::QueryDatabase> m_database;
};

// Imports the logs in `logs` as the month into `location` with the import run.
void importLogs(const std::filesystem::path& logs, const std::string& location, int month,
                int year);

// Generates `lines` lines of the month into a folder of `dir` and imports them.
void importGeneratedMonth(const TempDir& dir, const std::string& location, int month, int year,
                          std::int64_t lines);

// Writes the lines of `file` back in a shuffled order, as a proxy's log holds them after a
// restart; each line keeps its own bytes and line end.
void shuffleLines(const std::filesystem::path& file, unsigned seed);

// The page of the month read from `location`, as vqrlog-report writes it; with
// `subjectPagesBeside`, as it writes it into a folder with its users' pages.
std::string reportPage(const std::string& location, int month = kFixtureMonth,
                       int year = kFixtureYear, bool subjectPagesBeside = false);

// Creates the import ledger's two tables in the backend's dialect.
void createLedger(TestBackend& backend, BackendKind kind);

// The cells (and heading cells) of the body of the table with `id` on `page`, each row's
// cells joined by "|", tags removed.
std::vector<std::string> tableRows(const std::string& page, const std::string& id);

// The links of every page under `folder` that lead to no file there, as "page: target"; links
// within a page (#...) aside. Empty when every link resolves.
std::vector<std::string> unresolvedLinks(const std::filesystem::path& folder);

}  // namespace vqrlog::testing

namespace vqrlog::report {

// Key figures in a failed test's message by name, not as bytes.
inline void PrintTo(const KeyFigures& f, std::ostream* out) {
    *out << "{requests " << f.access.count << ", bytes " << f.access.bytes << ", cached "
         << f.cached.count << "/" << f.cached.bytes << ", users " << f.users << ", hosts "
         << f.hosts << ", connections " << f.connections << ", user events " << f.userEvents
         << ", errors " << f.errors << ", rejected " << f.rejected << "}";
}

}  // namespace vqrlog::report
