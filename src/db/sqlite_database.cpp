#include "db/sqlite_database.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <array>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "db/ledger.h"
#include "db/row_batch.h"
#include "db/schema.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace vqrlog::db {

namespace {

// With a waiter: how often a call that finds the file held tries again, and tells the waiter.
constexpr int kBusyPollMs = 25;
// Page size of a database made by createSqliteDatabase. A month is hundreds of MB written
// in one transaction: 64 KiB pages take a sixteenth of the writes (and page splits) of the
// default 4 KiB when the cache spills, and a month's report, which reads the month's rows in
// file order, reads as fast. Existing files keep the page size they were made with.
constexpr int kNewPageSize = 65536;
// Page cache for this connection only, in KiB: fewer spills to the file during a large
// transaction, within the memory an import may use.
constexpr int kCacheKiB = 16384;

std::string errorText(sqlite3* handle) {
    return handle ? sqlite3_errmsg(handle) : "out of memory";
}

std::string quoted(std::string_view identifier) {
    return fmt::format("\"{}\"", identifier);
}

// What a waiter threw to end a busy wait. SQLite calls the busy handler from within a call
// and an exception must not pass through it, so the handler keeps it here and the call that
// failed with SQLITE_BUSY throws it. A wait happens on the thread of the call that waits.
thread_local std::exception_ptr t_waitEnded;

extern "C" int onBusy(void* context, int) {
    try {
        static_cast<BusyWaiter*>(context)->stillWaiting();
    } catch (...) {
        t_waitEnded = std::current_exception();
        return 0;
    }
    sqlite3_sleep(kBusyPollMs);
    return 1;
}

// Throws what ended a busy wait, or else a DatabaseError with `message`.
[[noreturn]] void throwError(std::string message) {
    if (t_waitEnded) std::rethrow_exception(std::exchange(t_waitEnded, nullptr));
    throw DatabaseError(std::move(message));
}

class Statement {
  public:
    Statement(sqlite3* handle, const std::string& sql) : m_handle(handle) {
        // -1: up to the terminating NUL, so that no length is narrowed to an int.
        if (sqlite3_prepare_v3(handle, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &m_stmt,
                               nullptr) != SQLITE_OK)
            throwError(fmt::format("{} ({})", errorText(handle), sql));
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return m_stmt; }
    void check(int rc) const {
        if (rc != SQLITE_OK) throw DatabaseError(errorText(m_handle));
    }
    // Binds UTF-8 text, which must stay as it is until the statement has run; its length is
    // given whole, never as an int (sqlite3_bind_text would cut a 2 GiB text to nothing).
    void bindText(int parameter, std::string_view text) const {
        check(sqlite3_bind_text64(m_stmt, parameter, text.data(), text.size(), SQLITE_STATIC,
                                  SQLITE_UTF8));
    }
    int step() const {
        const int rc = sqlite3_step(m_stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            const std::string message = errorText(m_handle);
            sqlite3_reset(m_stmt);
            throwError(message);
        }
        return rc;
    }

  private:
    sqlite3* m_handle;
    sqlite3_stmt* m_stmt = nullptr;
};

class SqliteAppendRecordset;

// What a connection's append record sets hold back: the open sets, whose rows a query or
// commit writes first, and the failure of a set that could not write its rows when it was
// dropped, which fails the next query or commit. Shared, so that either side may go first.
struct PendingRows {
    std::vector<SqliteAppendRecordset*> open;
    std::string failure;  // empty, or why a dropped set's rows were not written
    bool closed = false;  // the connection is closed: its statements must not run
};

// Rows are gathered and written kBatchRows at a time with one multi-row INSERT, which saves
// SQLite a third of its work per row; a last, shorter batch goes row by row. The gathered rows
// are written when the batch is full or their texts pass kBatchTextBytes (rejected lines may be
// a MiB each, and 32 of them must not be held at once), and by Close, a query or a commit.
class SqliteAppendRecordset final : public AppendRecordset {
  public:
    static constexpr std::size_t kBatchRows = 32;
    static constexpr std::size_t kBatchTextBytes = std::size_t{2} << 20;

    SqliteAppendRecordset(sqlite3* handle, const TableDef& table,
                          std::shared_ptr<PendingRows> pending,
                          std::optional<std::int64_t> importId)
        : AppendRecordset(table),
          m_columns(static_cast<int>(table.columns.size())),
          m_single(handle, insertSql(table, 1, importId)),
          m_batch(handle, insertSql(table, kBatchRows, importId)),
          m_gathered(table),
          m_pending(std::move(pending)),
          m_handle(handle),
          m_inTransaction(sqlite3_get_autocommit(handle) == 0) {
        m_gathered.reserve(kBatchRows, 64 * 1024);
        m_pending->open.push_back(this);
    }
    // Rows given Update stay part of the transaction: they are written now, and a failure to
    // write them fails the connection's next query or commit.
    ~SqliteAppendRecordset() override {
        std::erase(m_pending->open, this);
        if (m_gathered.rows() == 0 || m_pending->closed) return;
        try {
            flush();
        } catch (const std::exception& error) {
            if (m_pending->failure.empty()) m_pending->failure = error.what();
        }
    }

    void AddNew() override { m_gathered.AddNew(); }
    void Update() override {
        m_gathered.Update();
        if (m_gathered.rows() == kBatchRows || m_gathered.textBytes() >= kBatchTextBytes) flush();
    }
    void Close() override { flush(); }

    void appendRows(const RowBatch& rows, std::size_t first, std::size_t count) override {
        std::size_t row = first;
        const std::size_t end = first + count;
        // Rows gathered before come first: the batch's next rows join them until they are
        // written.
        for (; m_gathered.rows() > 0 && row < end; ++row) AppendRecordset::appendRows(rows, row, 1);
        // Whole statements bound straight to the batch, whose texts stay put while they run.
        for (; end - row >= kBatchRows; row += kBatchRows) {
            bindRows(m_batch, rows, row, kBatchRows);
            execute(m_batch);
        }
        // The rest is gathered, to go with the next rows.
        AppendRecordset::appendRows(rows, row, end - row);
    }

    // Writes the rows gathered so far.
    void flush() {
        const std::size_t rows = m_gathered.rows();
        if (rows == 0) return;
        // After a write the disk refused, SQLite rolls the transaction back itself: rows
        // gathered in it went with it, and must not be written now, each on its own.
        if (m_inTransaction && sqlite3_get_autocommit(m_handle) != 0) {
            discard();
            throw DatabaseError(
                fmt::format("{}: the transaction was rolled back after a failure", table().name));
        }
        if (rows == kBatchRows) {
            bindRows(m_batch, m_gathered, 0, kBatchRows);
            execute(m_batch);
        } else {
            for (std::size_t row = 0; row < rows; ++row) {
                bindRows(m_single, m_gathered, row, 1);
                execute(m_single);
            }
        }
        discard();
    }
    // Forgets the rows gathered so far: the transaction they belonged to was rolled back.
    void discard() { m_gathered.clear(); }

  protected:
    void setText(int column, std::string_view text) override { m_gathered.setText(column, text); }
    void setDateTime(int column, const DateTime& value) override {
        m_gathered.setDateTime(column, value);
    }
    void setInteger(int column, std::int32_t value) override {
        m_gathered.setInteger(column, value);
    }
    void setYesNo(int column, bool value) override { m_gathered.setYesNo(column, value); }

  private:
    // Binds `count` rows of `rows` from `first` on to `statement`; the batch's texts must stay
    // as they are until the statement has run.
    void bindRows(const Statement& statement, const RowBatch& rows, std::size_t first,
                  std::size_t count) {
        sqlite3_stmt* stmt = statement.get();
        int parameter = 1;
        for (std::size_t row = first; row < first + count; ++row) {
            for (int column = 0; column < m_columns; ++column, ++parameter) {
                const RowBatch::Cell& c = rows.cell(row, column);
                switch (c.kind) {
                    case RowBatch::Cell::Null:
                        statement.check(sqlite3_bind_null(stmt, parameter));
                        break;
                    case RowBatch::Cell::Text:
                    case RowBatch::Cell::DateTime:
                        statement.bindText(parameter, rows.text(c));
                        break;
                    case RowBatch::Cell::Integer:
                    case RowBatch::Cell::YesNo:
                        statement.check(sqlite3_bind_int64(stmt, parameter, c.value));
                        break;
                }
            }
        }
    }

    static void execute(const Statement& statement) {
        statement.step();
        sqlite3_reset(statement.get());
    }

    // The run's id is the same in every row: written into the statement, it costs nothing per
    // row. It is a number the ledger gave, never text from a log.
    static std::string insertSql(const TableDef& table, int rows,
                                 std::optional<std::int64_t> importId) {
        std::string columns, row = "(";
        for (const auto& column : table.columns) {
            if (!columns.empty()) {
                columns += ',';
                row += ',';
            }
            columns += quoted(column.name);
            row += '?';
        }
        if (importId) {
            columns += ',';  // not "," + ...: g++ 12 warns wrongly of an overlapping copy
            columns += quoted(kImportIdColumn);
            row += fmt::format(",{}", *importId);
        }
        row += ')';
        std::string values = row;
        for (int i = 1; i < rows; ++i) values += "," + row;
        return fmt::format("INSERT INTO {}({}) VALUES{}", quoted(table.name), columns, values);
    }

    int m_columns;
    Statement m_single;
    Statement m_batch;
    RowBatch m_gathered;  // rows given one by one, not yet written
    std::shared_ptr<PendingRows> m_pending;
    sqlite3* m_handle;
    bool m_inTransaction;  // opened within a transaction, whose rows these are
};

// The guard: 1 when proxy_access holds a row in `period`, else 0. It reads at most one row.
std::int64_t countAccessRows(sqlite3* handle, const AccessPeriod& period) {
    Statement statement(handle,
                        "SELECT 1 FROM proxy_access WHERE datetime >= ?1 AND datetime < ?2"
                        " AND import_id IS NULL LIMIT 1");
    const auto from = toStoredText(period.from);
    const auto until = toStoredText(period.until);
    statement.bindText(1, from);
    statement.bindText(2, until);
    return statement.step() == SQLITE_ROW ? 1 : 0;
}

class SqliteDatabase final : public Database {
  public:
    explicit SqliteDatabase(sqlite3* handle) : m_handle(handle) {}
    ~SqliteDatabase() override { Close(); }

    Engine engine() const override { return Engine::SQLite; }

    std::unique_ptr<AppendRecordset> OpenRecordset(const TableDef& table) override {
        return std::make_unique<SqliteAppendRecordset>(live(), table, m_pending, m_importId);
    }
    Snapshot OpenRecordset(const AccessPeriod& period) override {
        writePendingRows();
        return Snapshot(countAccessRows(live(), period));
    }
    void beginImport() override { exec("BEGIN IMMEDIATE"); }
    void commit() override {
        writePendingRows();
        exec("COMMIT");
        m_importId.reset();
    }
    void rollback() override {
        for (auto* recordset : m_pending->open) recordset->discard();
        m_pending->failure.clear();
        m_importId.reset();
        if (inTransaction()) exec("ROLLBACK");
        // A write that failed (a full disk, an I/O error) ends the transaction at once, but
        // SQLite leaves its journal on disk and the file at the size it had grown to, changed
        // part way, until the file is next read: read now, so that the program leaves the file
        // as it found it and the disk space free.
        if (m_handle) exec("SELECT count(*) FROM sqlite_schema");
    }
    bool inTransaction() const override {
        return m_handle && sqlite3_get_autocommit(m_handle) == 0;
    }
    void stampRows(std::int64_t importId) override { m_importId = importId; }

    std::vector<SqlRow> execute(std::string_view sql,
                                std::span<const SqlValue> parameters) override {
        writePendingRows();
        const Statement statement(live(), std::string(sql));
        sqlite3_stmt* stmt = statement.get();
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            // $1, $2, ... are named parameters to SQLite, numbered by first appearance.
            const int index = sqlite3_bind_parameter_index(stmt, fmt::format("${}", i + 1).c_str());
            if (index == 0) continue;
            const SqlValue& value = parameters[i];
            if (const auto* number = std::get_if<std::int64_t>(&value))
                statement.check(sqlite3_bind_int64(stmt, index, *number));
            else if (const auto* text = std::get_if<std::string>(&value))
                statement.check(sqlite3_bind_text(stmt, index, text->data(),
                                                  static_cast<int>(text->size()), SQLITE_STATIC));
            else
                statement.check(sqlite3_bind_null(stmt, index));
        }
        std::vector<SqlRow> rows;
        while (statement.step() == SQLITE_ROW) {
            SqlRow& row = rows.emplace_back();
            for (int column = 0; column < sqlite3_column_count(stmt); ++column) {
                const auto* text = sqlite3_column_text(stmt, column);
                if (text)
                    row.emplace_back(reinterpret_cast<const char*>(text));
                else
                    row.emplace_back(std::nullopt);
            }
        }
        return rows;
    }

    void Close() override {
        if (m_handle) {
            m_pending->closed = true;
            sqlite3_close_v2(m_handle);  // an open transaction is rolled back
            m_handle = nullptr;
        }
    }

    void exec(const char* sql) {
        char* message = nullptr;
        if (sqlite3_exec(live(), sql, nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message ? message : errorText(m_handle);
            sqlite3_free(message);
            throwError(text);
        }
    }

  private:
    // Rows of open record sets first; a dropped set's failure to write fails what follows.
    void writePendingRows() {
        for (auto* recordset : m_pending->open) recordset->flush();
        if (!m_pending->failure.empty()) throw DatabaseError(m_pending->failure);
    }

    sqlite3* live() const {
        if (!m_handle) throw DatabaseError("the database is closed");
        return m_handle;
    }
    sqlite3* m_handle;
    std::shared_ptr<PendingRows> m_pending = std::make_shared<PendingRows>();
    std::optional<std::int64_t> m_importId;  // stamped on rows of record sets opened now
};

// The import's tables that the database lacks, as "proxy_user, proxy_error"; empty when it
// has them all.
std::string missingTables(sqlite3* handle) {
    std::string missing;
    for (const auto& table : importTables()) {
        Statement statement(handle,
                            "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1");
        statement.check(sqlite3_bind_text(statement.get(), 1, table.name.data(),
                                          static_cast<int>(table.name.size()), SQLITE_STATIC));
        if (statement.step() != SQLITE_ROW)
            missing += fmt::format("{}{}", missing.empty() ? "" : ", ", table.name);
    }
    return missing;
}

// Opens `path`; for an import (not a creation) also checks that the file can be written and
// holds the import's tables. The errors say why in the user's language, with SQLite's own
// text where it has one.
Result<std::unique_ptr<Database>> openHandle(const std::string& path, int flags,
                                             const SqliteOptions& options, bool forImport) {
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    auto database = std::make_unique<SqliteDatabase>(handle);
    if (rc != SQLITE_OK)
        return fail(
            fmt::format("{}: Die Datei kann nicht geöffnet werden: {}", path, errorText(handle)));
    try {
        if (options.waiter)
            sqlite3_busy_handler(handle, onBusy, options.waiter);
        else
            sqlite3_busy_timeout(handle, static_cast<int>(options.busyTimeout.count()));
        sqlite3_extended_result_codes(handle, 1);
        // Reading the schema proves the file is a SQLite database (SQLITE_NOTADB otherwise).
        try {
            database->exec("SELECT count(*) FROM sqlite_schema");
        } catch (const DatabaseError& error) {
            if ((sqlite3_errcode(handle) & 0xff) == SQLITE_NOTADB)
                return fail(
                    fmt::format("{}: Das ist keine SQLite-Datenbank: {}", path, error.what()));
            throw;
        }
        if (forImport) {
            if (sqlite3_db_readonly(handle, "main") == 1)
                return fail(fmt::format("{}: Keine Berechtigung, in die Datei zu schreiben", path));
            const std::string missing = missingTables(handle);
            if (!missing.empty())
                return fail(fmt::format("{}: Es fehlen die Tabellen {}", path, missing));
        }
        database->exec(fmt::format("PRAGMA cache_size = -{}", kCacheKiB).c_str());
    } catch (const DatabaseError& error) {
        return fail(fmt::format("{}: {}", path, error.what()));
    }
    return std::unique_ptr<Database>(std::move(database));
}

}  // namespace

Result<std::unique_ptr<Database>> openSqliteDatabase(std::string_view pathText,
                                                     const SqliteOptions& options) {
    if (pathText.empty()) return fail("Es ist keine Datenbankdatei angegeben");
    const std::string path(pathText);
    std::error_code ec;
    const auto status = std::filesystem::status(platform::pathFromUtf8(path), ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        return fail(fmt::format("{}: {}", path, ec.message()));
    if (!std::filesystem::exists(status))
        return fail(fmt::format("{}: Diese Datei gibt es nicht", path));
    if (std::filesystem::is_directory(status))
        return fail(fmt::format("{}: Das ist ein Ordner, keine Datenbankdatei", path));
    if (!std::filesystem::is_regular_file(status))
        return fail(fmt::format("{}: Das ist keine gewöhnliche Datei", path));
    // SQLite would open a file it may only read without a word, and fail at the first write.
    if (const auto allowed = platform::mayReadAndWrite(path); !allowed)
        return fail(
            fmt::format("{}: Keine Berechtigung, die Datei zu lesen und zu schreiben "
                        "({})",
                        path, allowed.error()));
    return openHandle(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, options, true);
}

Result<bool> createSqliteDatabase(std::string_view pathText) {
    if (pathText.empty()) return fail("no database file given");
    const std::string path(pathText);
    const auto created = platform::createFileIfAbsent(path);
    if (!created) return fail(fmt::format("{}: {}", path, created.error()));
    auto opened = openHandle(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, {}, false);
    if (!opened) {
        std::filesystem::remove(platform::pathFromUtf8(path));
        return fail(opened.error());
    }
    try {
        auto& database = static_cast<SqliteDatabase&>(*opened.value());
        // Takes effect only before the first table exists.
        database.exec(fmt::format("PRAGMA page_size = {}", kNewPageSize).c_str());
        database.exec("BEGIN");
        for (const auto part : {importTables(), ledgerTables()})
            for (const auto& statement : createStatements(Engine::SQLite, part))
                database.exec(statement.c_str());
        database.exec("COMMIT");
    } catch (const DatabaseError& error) {
        opened.value()->Close();
        std::filesystem::remove(platform::pathFromUtf8(path));
        return fail(error.what());
    }
    return true;
}

}  // namespace vqrlog::db
