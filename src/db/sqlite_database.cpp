#include "sqlite_database.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace vqrlog::db {

namespace {

constexpr std::string_view kSchema =
#include "schema_sqlite.inc"
    ;

// How long a second importer waits for the first one's write lock before giving up.
constexpr int kBusyTimeoutMs = 10000;
// Page cache for this connection only, in KiB: fewer spills to the file during a large
// transaction, within the memory an import may use.
constexpr int kCacheKiB = 16384;

std::string errorText(sqlite3* handle) {
    return handle ? sqlite3_errmsg(handle) : "out of memory";
}

std::string quoted(std::string_view identifier) {
    return fmt::format("\"{}\"", identifier);
}

class Statement {
  public:
    Statement(sqlite3* handle, const std::string& sql) : m_handle(handle) {
        if (sqlite3_prepare_v3(handle, sql.c_str(), static_cast<int>(sql.size()),
                               SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr) != SQLITE_OK)
            throw DatabaseError(fmt::format("{} ({})", errorText(handle), sql));
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return m_stmt; }
    void check(int rc) const {
        if (rc != SQLITE_OK) throw DatabaseError(errorText(m_handle));
    }
    int step() const {
        const int rc = sqlite3_step(m_stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            const std::string message = errorText(m_handle);
            sqlite3_reset(m_stmt);
            throw DatabaseError(message);
        }
        return rc;
    }

  private:
    sqlite3* m_handle;
    sqlite3_stmt* m_stmt = nullptr;
};

class SqliteAppendRecordset final : public Recordset {
  public:
    SqliteAppendRecordset(sqlite3* handle, const TableDef& table)
        : m_statement(handle, insertSql(table)), m_dates(table.columns.size()) {}

    void AddNew() override { sqlite3_clear_bindings(m_statement.get()); }
    void Fields(int column, std::string_view text) override {
        // The caller keeps the text alive until Update, so SQLite need not copy it.
        m_statement.check(sqlite3_bind_text(m_statement.get(), column + 1, text.data(),
                                            static_cast<int>(text.size()), SQLITE_STATIC));
    }
    void Fields(int column, const DateTime& value) override {
        char* text = m_dates[static_cast<std::size_t>(column)].data();
        formatStored(value, text);
        m_statement.check(
            sqlite3_bind_text(m_statement.get(), column + 1, text, 19, SQLITE_STATIC));
    }
    void Fields(int column, std::int32_t value) override {
        m_statement.check(sqlite3_bind_int(m_statement.get(), column + 1, value));
    }
    void Fields(int column, bool value) override {
        m_statement.check(sqlite3_bind_int(m_statement.get(), column + 1, value ? 1 : 0));
    }
    void Update() override {
        m_statement.step();
        sqlite3_reset(m_statement.get());
    }
    std::int64_t RecordCount() override { return 0; }
    void Close() override {}

  private:
    static std::string insertSql(const TableDef& table) {
        std::string columns, values;
        for (const auto& column : table.columns) {
            if (!columns.empty()) {
                columns += ',';
                values += ',';
            }
            columns += quoted(column.name);
            values += '?';
        }
        return fmt::format("INSERT INTO {}({}) VALUES({})", quoted(table.name), columns, values);
    }

    Statement m_statement;
    std::vector<std::array<char, 19>> m_dates;  // one stored-form buffer per column
};

// The guard: 1 when proxy_access holds a row in `period`, else 0.
std::int64_t countAccessRows(sqlite3* handle, const AccessPeriod& period) {
    Statement statement(handle,
                        "SELECT EXISTS (SELECT 1 FROM proxy_access"
                        " WHERE datetime >= ?1 AND datetime < ?2)");
    const auto from = toStoredText(period.from);
    const auto until = toStoredText(period.until);
    statement.check(sqlite3_bind_text(statement.get(), 1, from.data(),
                                      static_cast<int>(from.size()), SQLITE_STATIC));
    statement.check(sqlite3_bind_text(statement.get(), 2, until.data(),
                                      static_cast<int>(until.size()), SQLITE_STATIC));
    statement.step();
    return sqlite3_column_int64(statement.get(), 0);
}

class SqliteDatabase final : public Database {
  public:
    explicit SqliteDatabase(sqlite3* handle) : m_handle(handle) {}
    ~SqliteDatabase() override { Close(); }

    std::unique_ptr<Recordset> OpenRecordset(Table table) override {
        return std::make_unique<SqliteAppendRecordset>(live(), tableDef(table));
    }
    std::unique_ptr<Recordset> OpenRecordset(const AccessPeriod& period) override {
        return std::make_unique<CountedSnapshot>(countAccessRows(live(), period));
    }
    void beginImport() override { exec("BEGIN IMMEDIATE"); }
    void commit() override { exec("COMMIT"); }
    void rollback() override {
        if (inTransaction()) exec("ROLLBACK");
    }
    bool inTransaction() const override {
        return m_handle && sqlite3_get_autocommit(m_handle) == 0;
    }
    void Close() override {
        if (m_handle) {
            sqlite3_close_v2(m_handle);  // an open transaction is rolled back
            m_handle = nullptr;
        }
    }

    void exec(const char* sql) {
        char* message = nullptr;
        if (sqlite3_exec(live(), sql, nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message ? message : errorText(m_handle);
            sqlite3_free(message);
            throw DatabaseError(text);
        }
    }

  private:
    sqlite3* live() const {
        if (!m_handle) throw DatabaseError("the database is closed");
        return m_handle;
    }
    sqlite3* m_handle;
};

Result<std::unique_ptr<Database>> openHandle(const std::string& path, int flags) {
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    auto database = std::make_unique<SqliteDatabase>(handle);
    if (rc != SQLITE_OK) return fail(errorText(handle));
    try {
        sqlite3_busy_timeout(handle, kBusyTimeoutMs);
        sqlite3_extended_result_codes(handle, 1);
        // Reading the schema proves the file is a SQLite database (SQLITE_NOTADB otherwise).
        database->exec("SELECT count(*) FROM sqlite_schema");
        database->exec(fmt::format("PRAGMA cache_size = -{}", kCacheKiB).c_str());
    } catch (const DatabaseError& error) {
        return fail(error.what());
    }
    return std::unique_ptr<Database>(std::move(database));
}

}  // namespace

std::string_view sqliteSchema() {
    return kSchema;
}

Result<std::unique_ptr<Database>> openSqliteDatabase(std::string_view pathText) {
    if (pathText.empty()) return fail("no database file given");
    const std::string path(pathText);
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) return fail(fmt::format("{}: no such file", path));
    if (!std::filesystem::is_regular_file(status))
        return fail(fmt::format("{}: not a database file", path));
    return openHandle(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
}

Result<bool> createSqliteDatabase(std::string_view pathText) {
    if (pathText.empty()) return fail("no database file given");
    const std::string path(pathText);
    // O_EXCL: never touch a file that is already there, not even one made a moment ago.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
        if (errno == EEXIST) return fail(fmt::format("{}: exists already", path));
        return fail(fmt::format("{}: {}", path, std::strerror(errno)));
    }
    ::close(fd);
    auto opened = openHandle(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    if (!opened) {
        std::filesystem::remove(path);
        return fail(opened.error());
    }
    try {
        auto& database = static_cast<SqliteDatabase&>(*opened.value());
        database.exec("BEGIN");
        database.exec(std::string(kSchema).c_str());
        database.exec("COMMIT");
    } catch (const DatabaseError& error) {
        opened.value()->Close();
        std::filesystem::remove(path);
        return fail(error.what());
    }
    return true;
}

}  // namespace vqrlog::db
