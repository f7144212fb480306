#include "support/postgres_backend.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cctype>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/pg_admin.h"

namespace vqrlog::testing {

namespace {

constexpr std::chrono::seconds kLockWaitLimit{10};  // the SQLite backend's busy timeout

// The test's own schema: readable, within PostgreSQL's 63 characters, and distinct for every
// test of every test program, since ctest runs them side by side on one server.
std::string schemaForCurrentTest() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string fullName = std::string(test->test_suite_name()) + "." + test->name();
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (const char c : fullName) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    std::string schema = "ts_";
    for (const char c : fullName.substr(0, 40)) {
        const auto byte = static_cast<unsigned char>(c);
        schema += std::isalnum(byte) ? static_cast<char>(std::tolower(byte)) : '_';
    }
    return schema + fmt::format("_{:08x}", hash);
}

class PostgresBackend : public TestBackend {
  public:
    explicit PostgresBackend(std::string server)
        : m_server(std::move(server)), m_schema(schemaForCurrentTest()), m_admin(m_server) {
        m_admin.exec("DROP SCHEMA IF EXISTS " + m_schema + " CASCADE");  // left by a crash
        m_admin.exec("CREATE SCHEMA " + m_schema);
        m_admin.exec("SET search_path TO " + m_schema);
        m_uri = m_server + (m_server.find('?') == std::string::npos ? "?" : "&") +
                "options=-csearch_path%3D" + m_schema;
    }
    ~PostgresBackend() override {
        try {
            m_admin.exec("DROP SCHEMA IF EXISTS " + m_schema + " CASCADE");
        } catch (const std::exception&) {  // the server is gone; its files go with it
        }
    }

    std::string createDatabase() override {
        const auto created = db::createDatabase(m_uri);
        if (!created) throw std::runtime_error("cannot create test database: " + created.error());
        return m_uri;
    }
    // The test server, asked for a database it does not have.
    std::string missingLocation() const override {
        PQconninfoOption* options = PQconninfoParse(m_server.c_str(), nullptr);
        std::string user, host = "localhost", port = "5432";
        for (auto* option = options; option && option->keyword; ++option) {
            const std::string_view keyword = option->keyword;
            if (!option->val) continue;
            if (keyword == "user") user = std::string(option->val) + "@";
            if (keyword == "host") host = option->val;
            if (keyword == "port") port = option->val;
        }
        PQconninfoFree(options);
        return "postgresql://" + user + host + ":" + port + "/vqrlog_no_such_database";
    }

    void exec(const std::string& sql) override { m_admin.exec(sql); }
    void holdDatabase() override {
        m_holder = std::make_unique<PgAdmin>(m_server);
        m_holder->exec("SET search_path TO " + m_schema);
        m_holder->exec("BEGIN");
        m_holder->exec("LOCK TABLE proxy_access IN ACCESS EXCLUSIVE MODE");
    }
    void releaseDatabase() override { m_holder.reset(); }  // ends the session, and its lock
    std::vector<std::string> query(const std::string& sql) override {
        return m_admin.queryJoined(sql);
    }

    void awaitImporterWaitingForLock() override {
        const auto deadline = std::chrono::steady_clock::now() + kLockWaitLimit;
        // A lock on the table, or the import's advisory lock keyed to it.
        while (m_admin.value("SELECT count(*) FROM pg_locks WHERE NOT granted AND "
                             "(relation = 'proxy_access'::regclass OR (locktype = 'advisory' "
                             "AND objid = 'proxy_access'::regclass::oid))") == "0") {
            if (std::chrono::steady_clock::now() >= deadline) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

  private:
    std::string m_server;
    std::string m_schema;
    std::string m_uri;  // the server, with the test's schema first in the search path
    PgAdmin m_admin;
    std::unique_ptr<PgAdmin> m_holder;  // the other program, while it holds the database
};

}  // namespace

std::unique_ptr<TestBackend> makePostgresBackend(const std::string& server) {
    return std::make_unique<PostgresBackend>(server);
}

}  // namespace vqrlog::testing
