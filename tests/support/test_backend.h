#pragma once
// The database a test imports into, on either backend: made through the program's own
// createDatabase, and prepared and read back over a connection of the test's own, so that what
// the test checks does not depend on the code under test.
//
// PostgreSQL runs against the server of scripts/start-test-postgres.sh, named by
// VQRLOG_TEST_PG_URI:   eval "$(scripts/start-test-postgres.sh)"
// Each test gets a schema of its own there, so the tests may run in parallel.

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.h"

namespace vqrlog::testing {

enum class BackendKind { SQLite, PostgreSQL };
inline constexpr BackendKind kAllBackends[] = {BackendKind::SQLite, BackendKind::PostgreSQL};

// "sqlite" or "postgres", for the names of parameterised tests.
std::string backendName(BackendKind kind);
inline void PrintTo(BackendKind kind, std::ostream* out) {
    *out << backendName(kind);
}

class TestBackend {
  public:
    virtual ~TestBackend() = default;

    // Makes the test's database with the import's tables and gives the location text that
    // OpenDatabase takes for it (a file path, or a URI that selects the test's schema).
    virtual std::string createDatabase() = 0;
    // A location of this backend that names no database at all.
    virtual std::string missingLocation() const = 0;

    // SQL on the test's database; throws on any error.
    virtual void exec(const std::string& sql) = 0;
    // Each row as its columns' text joined by "|", NULL as "NULL".
    virtual std::vector<std::string> query(const std::string& sql) = 0;
    std::int64_t countRows(std::string_view table);

    // Another program holding the test's database, as a second import or a program writing
    // in it would: until releaseDatabase, an import can neither read nor write it.
    virtual void holdDatabase() = 0;
    virtual void releaseDatabase() = 0;

    // Returns once another connection waits for the import's write lock on the test's
    // database, as far as the backend lets an outsider see that; gives up after 10 s.
    virtual void awaitImporterWaitingForLock() = 0;
};

// The backend for the test that is running. Without a PostgreSQL server the test is marked
// skipped, or failed when CI is set (so that CI cannot pass by skipping), and the result is
// null: the fixture's SetUp must return at once.
std::unique_ptr<TestBackend> makeTestBackend(BackendKind kind, const TempDir& dir);

}  // namespace vqrlog::testing
