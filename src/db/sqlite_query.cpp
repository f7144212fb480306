// The report's reads from a SQLite file, opened read-only: the report can never change the
// file, and a file that is not there is an error instead of a new empty database.

#include <fmt/format.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "db/query.h"

namespace vqrlog::db {

namespace {

// Waits this long for an import's write to end before reading.
constexpr int kBusyTimeoutMs = 10000;

class SqliteRow final : public Row {
  public:
    explicit SqliteRow(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    int columns() const override { return sqlite3_column_count(m_stmt); }
    bool isNull(int column) const override {
        return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
    }
    std::string_view text(int column) const override {
        const auto* bytes = sqlite3_column_text(m_stmt, column);
        if (bytes == nullptr) return {};
        return {reinterpret_cast<const char*>(bytes),
                static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column))};
    }
    std::int64_t integer(int column) const override { return sqlite3_column_int64(m_stmt, column); }

  private:
    sqlite3_stmt* m_stmt;
};

class SqliteQueryDatabase final : public QueryDatabase {
  public:
    explicit SqliteQueryDatabase(sqlite3* handle) : m_handle(handle) {}
    ~SqliteQueryDatabase() override {
        // The snapshot's read transaction ends with the connection.
        sqlite3_close_v2(m_handle);
    }
    SqliteQueryDatabase(const SqliteQueryDatabase&) = delete;
    SqliteQueryDatabase& operator=(const SqliteQueryDatabase&) = delete;

    Engine engine() const override { return Engine::SQLite; }

    void forEachRow(const std::string& sql, const std::vector<std::string>& params,
                    const std::function<void(const Row&)>& onRow) override {
        beginSnapshot();
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(m_handle, sql.c_str(), static_cast<int>(sql.size()), &raw,
                               nullptr) != SQLITE_OK)
            throw QueryError(fmt::format("{} ({})", sqlite3_errmsg(m_handle), sql));
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
        // "$1" is a named parameter to SQLite; binding by name keeps one spelling of the SQL.
        for (std::size_t i = 0; i < params.size(); ++i) {
            const int index = sqlite3_bind_parameter_index(raw, fmt::format("${}", i + 1).c_str());
            if (index == 0) continue;  // the statement does not use this one
            if (sqlite3_bind_text(raw, index, params[i].data(), static_cast<int>(params[i].size()),
                                  SQLITE_TRANSIENT) != SQLITE_OK)
                throw QueryError(sqlite3_errmsg(m_handle));
        }
        const SqliteRow row(raw);
        for (;;) {
            const int rc = sqlite3_step(raw);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) throw QueryError(sqlite3_errmsg(m_handle));
            onRow(row);
        }
    }

    bool hasTable(std::string_view name) override {
        bool found = false;
        forEachRow("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = $1",
                   {std::string(name)}, [&](const Row&) { found = true; });
        return found;
    }

  private:
    // One read transaction from the first query on, so that every table is read in the same
    // state even while an import commits meanwhile.
    void beginSnapshot() {
        if (m_inSnapshot) return;
        char* error = nullptr;
        if (sqlite3_exec(m_handle, "BEGIN", nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : sqlite3_errmsg(m_handle);
            sqlite3_free(error);
            throw QueryError(message);
        }
        m_inSnapshot = true;
    }

    sqlite3* m_handle;
    bool m_inSnapshot = false;
};

}  // namespace

Result<std::unique_ptr<QueryDatabase>> openSqliteQueryDatabase(std::string_view path) {
    const std::string file(path);
    if (file.empty()) return fail("no database given");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return fail(fmt::format("{}: no such database file", file));
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = handle ? sqlite3_errmsg(handle) : "out of memory";
        sqlite3_close_v2(handle);
        return fail(fmt::format("{}: {}", file, message));
    }
    sqlite3_busy_timeout(handle, kBusyTimeoutMs);
    // A file that is not a database fails here rather than at the first query.
    char* error = nullptr;
    if (sqlite3_exec(handle, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &error) !=
        SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errmsg(handle);
        sqlite3_free(error);
        sqlite3_close_v2(handle);
        return fail(fmt::format("{}: {}", file, message));
    }
    return std::unique_ptr<QueryDatabase>(std::make_unique<SqliteQueryDatabase>(handle));
}

}  // namespace vqrlog::db
