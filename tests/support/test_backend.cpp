#include "support/test_backend.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "db/backends.h"
#include "support/postgres_backend.h"

namespace vqrlog::testing {

namespace {

class SqliteBackend : public TestBackend {
  public:
    explicit SqliteBackend(const TempDir& dir) : m_dir(dir) {}

    std::string createDatabase() override {
        m_path = createTestDatabase(m_dir, "logs.db");
        return m_path;
    }
    std::string missingLocation() const override { return "/nonexistent/x.db"; }

    void exec(const std::string& sql) override { executeSql(m_path, sql); }
    void holdDatabase() override { m_holder = std::make_unique<SqliteLockHolder>(m_path); }
    void releaseDatabase() override { m_holder.reset(); }
    std::vector<std::string> query(const std::string& sql) override {
        return queryRows(m_path, sql);
    }

    // SQLite shows no one waiting for its lock to other connections: a waiting importer
    // sleeps and retries. The other thread only has to open the file and look at the log
    // folder before it asks for the lock; this leaves it ample time to get there.
    void awaitImporterWaitingForLock() override {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

  private:
    const TempDir& m_dir;
    std::string m_path;
    std::unique_ptr<SqliteLockHolder> m_holder;
};

}  // namespace

std::string backendName(BackendKind kind) {
    return kind == BackendKind::SQLite ? "sqlite" : "postgres";
}

std::int64_t TestBackend::countRows(std::string_view table) {
    return std::stoll(query(fmt::format("SELECT count(*) FROM {}", table)).at(0));
}

namespace {

void reportMissingServer() {
    const char* ci = std::getenv("CI");
    if (ci && *ci)
        FAIL() << "VQRLOG_TEST_PG_URI is not set: eval \"$(scripts/start-test-postgres.sh)\"";
    GTEST_SKIP() << "no test server: eval \"$(scripts/start-test-postgres.sh)\"";
}

void skipWithoutPostgres() {
    GTEST_SKIP() << "this build has no PostgreSQL backend";
}

}  // namespace

std::unique_ptr<TestBackend> makeTestBackend(BackendKind kind, const TempDir& dir) {
    if (kind == BackendKind::SQLite) return std::make_unique<SqliteBackend>(dir);
    if (!db::hasPostgresBackend()) {
        skipWithoutPostgres();
        return nullptr;
    }
    const char* server = std::getenv("VQRLOG_TEST_PG_URI");
    if (!server || !*server) {
        reportMissingServer();
        return nullptr;
    }
    return makePostgresBackend(server);
}

}  // namespace vqrlog::testing
