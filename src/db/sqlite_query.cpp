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

// A connection whose first read succeeded, or what SQLite said instead.
struct FirstRead {
    sqlite3* handle = nullptr;  // null after a failure
    int code = SQLITE_OK;       // extended
    std::string message;
};

// Opens `file` with `flags` and reads its schema, which proves it a database (a file that is not
// one fails here rather than at the first query). A connection is used by one thread at a
// time, so SQLite's own locking of each call is left out.
FirstRead openAndRead(const std::string& file, int flags, int busyTimeoutMs = kBusyTimeoutMs) {
    FirstRead read;
    if (sqlite3_open_v2(file.c_str(), &read.handle, flags | SQLITE_OPEN_NOMUTEX, nullptr) ==
        SQLITE_OK) {
        sqlite3_busy_timeout(read.handle, busyTimeoutMs);
        char* error = nullptr;
        if (sqlite3_exec(read.handle, "SELECT count(*) FROM sqlite_master", nullptr, nullptr,
                         &error) == SQLITE_OK)
            return read;
        read.message = error ? error : sqlite3_errmsg(read.handle);
        sqlite3_free(error);
    } else {
        read.message = read.handle ? sqlite3_errmsg(read.handle) : "out of memory";
    }
    read.code = read.handle ? sqlite3_extended_errcode(read.handle) : SQLITE_NOMEM;
    sqlite3_close_v2(read.handle);
    read.handle = nullptr;
    return read;
}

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

    // While this connection's read transaction holds its shared lock, no writer can commit
    // (a rollback journal's writer needs every reader gone), so a second connection that
    // begins reading now sees the same data. A journal written ahead lets writers commit
    // beside readers: there the second connection could see more, and none is made.
    std::unique_ptr<QueryDatabase> alongside() override {
        bool journalAhead = false;
        forEachRow("PRAGMA journal_mode", {},
                   [&](const Row& row) { journalAhead = row.text(0) == "wal"; });
        if (journalAhead) return nullptr;
        forEachRow("SELECT count(*) FROM sqlite_master", {}, [](const Row&) {});
        const char* file = sqlite3_db_filename(m_handle, "main");
        if (!file || !*file) return nullptr;
        // A writer that waits for our lock to commit keeps new readers out meanwhile: the
        // second connection gives up at once then rather than wait for a lock we hold.
        const auto read = openAndRead(file, SQLITE_OPEN_READONLY, 0);
        if (read.code != SQLITE_OK) return nullptr;
        sqlite3_busy_timeout(read.handle, kBusyTimeoutMs);
        auto other = std::make_unique<SqliteQueryDatabase>(read.handle);
        // Its own read transaction begins before this function returns, while ours holds.
        other->hasTable("sqlite_master");
        return other;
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
    auto read = openAndRead(file, SQLITE_OPEN_READONLY);
    if (read.code == SQLITE_READONLY_ROLLBACK) {
        // A program ended while it wrote (killed, crashed, its disk full) and left its journal,
        // with the file half changed. SQLite plays the journal back, restoring the file as it
        // was before, on the first read of a connection that may write: one made for that
        // alone, where the user may write the file and its folder.
        const auto recovered = openAndRead(file, SQLITE_OPEN_READWRITE);
        sqlite3_close_v2(recovered.handle);
        if (recovered.code != SQLITE_OK)
            return fail(fmt::format(
                "{0}: Ein Programm wurde beim Schreiben in die Datenbank abgebrochen und hat ihr "
                "Journal {0}-journal hinterlassen. Bevor sie gelesen werden kann, muss es "
                "zurückgespielt werden, und dazu fehlt hier das Recht, die Datei und ihren Ordner "
                "zu schreiben ({1}). Das erledigt jedes vqrlog-Programm, das sie schreiben darf, "
                "etwa vqrlog-import --list --db {0} als ihr Besitzer; was gespeichert war, "
                "bleibt erhalten.",
                file, recovered.message));
        read = openAndRead(file, SQLITE_OPEN_READONLY);
    }
    if (read.code != SQLITE_OK) return fail(fmt::format("{}: {}", file, read.message));
    return std::unique_ptr<QueryDatabase>(std::make_unique<SqliteQueryDatabase>(read.handle));
}

}  // namespace vqrlog::db
