#pragma once
// The database an import writes to, with the operations the importers and the import run
// use: append record sets (AddNew, Fields, Update) and the guard's snapshot of a month's rows.
// Backends: SQLite (a file path) and, behind the same interface, database servers.

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/datetime.h"
#include "base/result.h"
#include "base/text.h"
#include "db/tables.h"

namespace vqrlog::db {

class RowBatch;

// A failure of the database engine during an import: locked, full, a missing table.
class DatabaseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Appends rows to one table: AddNew, then Fields for each column by its index in the table's
// definition, then Update, which appends exactly one row. Columns not given are NULL. Text
// given to Fields must stay valid until Update, and be in the stored form of base/text.h
// (UTF-8 without NUL; storedText makes it), so that every backend stores the same text: the
// line reader gives lines in that form, and a text from elsewhere (a file name) goes through
// storedText first. Debug builds refuse any other text.
//
// Rows may be held back and written in bulk. Every row given Update is part of the database's
// state from then on, whether or not the record set is closed: Close writes what it holds; a
// record set dropped without Close leaves its rows to the database, which writes them before
// any query and with the commit, and drops them with a rollback like every other row. A row that
// cannot be written fails the Close, query or commit after it.
class AppendRecordset {
  public:
    explicit AppendRecordset(const TableDef& table) : m_table(table) {}
    virtual ~AppendRecordset() = default;
    AppendRecordset(const AppendRecordset&) = delete;
    AppendRecordset& operator=(const AppendRecordset&) = delete;

    virtual void AddNew() = 0;
    void Fields(int column, std::string_view text) {
        checkColumn(column, ColumnType::Text);
        checkStored(text);
        setText(column, text);
    }
    void Fields(int column, const DateTime& value) {
        checkColumn(column, ColumnType::DateTime);
        setDateTime(column, value);
    }
    void Fields(int column, std::int16_t value) {
        checkColumn(column, ColumnType::Int16);
        setInteger(column, value);
    }
    void Fields(int column, std::int32_t value) {
        checkColumn(column, ColumnType::Int32);
        setInteger(column, value);
    }
    void Fields(int column, bool value) {
        checkColumn(column, ColumnType::YesNo);
        setYesNo(column, value);
    }
    virtual void Update() = 0;
    virtual void Close() = 0;
    // Appends rows [first, first + count) of `rows`, a batch made for this record set's table,
    // as AddNew, Fields and Update would one by one. The batch may change once this returns.
    virtual void appendRows(const RowBatch& rows, std::size_t first, std::size_t count);

    const TableDef& table() const { return m_table; }

  protected:
    virtual void setText(int column, std::string_view text) = 0;
    virtual void setDateTime(int column, const DateTime& value) = 0;
    virtual void setInteger(int column, std::int32_t value) = 0;
    virtual void setYesNo(int column, bool value) = 0;

  private:
    // A value of the wrong kind would be stored without a word (a 32-bit number in a 16-bit
    // column, say), so debug builds compare each value with the table's definition.
    void checkColumn([[maybe_unused]] int column, [[maybe_unused]] ColumnType given) const {
#ifndef NDEBUG
        if (column < 0 || static_cast<std::size_t>(column) >= m_table.columns.size())
            throw DatabaseError(fmt::format("{}: no column {}", m_table.name, column));
        if (m_table.columns[static_cast<std::size_t>(column)].type != given)
            throw DatabaseError(
                fmt::format("{}.{}: value of another kind than the column's", m_table.name,
                            m_table.columns[static_cast<std::size_t>(column)].name));
#endif
    }
    // SQLite would store bytes that PostgreSQL refuses or reads otherwise; checked in debug
    // builds only, as the import's texts are in the stored form by construction.
    void checkStored([[maybe_unused]] std::string_view text) const {
#ifndef NDEBUG
        if (!isStoredText(text))
            throw DatabaseError(fmt::format("{}: text not in the stored form", m_table.name));
#endif
    }

    const TableDef& m_table;
};

// A read-only selection that only tells how many rows it holds: the guard's.
class Snapshot {
  public:
    explicit Snapshot(std::int64_t count) : m_count(count) {}
    // 0 when no row matches, at least 1 otherwise.
    std::int64_t RecordCount() const { return m_count; }
    void Close() {}

  private:
    std::int64_t m_count;
};

// The rows of proxy_access whose datetime lies in [from, until).
struct AccessPeriod {
    DateTime from;
    DateTime until;
};

enum class Engine { SQLite, PostgreSQL };

// A value bound to a parameter of a statement.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string>;
// A row a statement gives: each column as text (a number in decimal), NULL as nullopt.
using SqlRow = std::vector<std::optional<std::string>>;

// What the database's own bookkeeping (the import ledger) needs of a database, whether it
// may write or only read.
class StatementRunner {
  public:
    virtual ~StatementRunner() = default;

    virtual Engine engine() const = 0;

    // Runs one statement and gives the rows it returns, each column as text. Parameters are
    // written $1, $2, ... in `sql` and bound, never joined into it.
    virtual std::vector<SqlRow> execute(std::string_view sql,
                                        std::span<const SqlValue> parameters = {}) = 0;
};

class Database : public StatementRunner {
  public:
    // A record set for appending rows to `table`.
    virtual std::unique_ptr<AppendRecordset> OpenRecordset(const TableDef& table) = 0;
    // A snapshot of the proxy_access rows in `period` that no import run stored (rows of a
    // database older than the ledger); the guard reads its RecordCount. Rows a run stored
    // belong to that run's month, whatever their dates.
    virtual Snapshot OpenRecordset(const AccessPeriod& period) = 0;

    // Starts the transaction of one import run and takes the write lock at once, so that the
    // guard and the rows of the run see and change the same state.
    virtual void beginImport() = 0;
    virtual void commit() = 0;
    // Drops the import's work and leaves the database, its size on disk included, as it was
    // before; does no harm when no transaction is open (the engine may have ended it after a
    // failed write).
    virtual void rollback() = 0;
    virtual bool inTransaction() const = 0;

    // Rows appended by record sets opened from now until the import's transaction ends carry
    // `importId` in their import_id column, which every import table ends with.
    virtual void stampRows(std::int64_t importId) = 0;

    // As StatementRunner's; rows appended before are written first.
    std::vector<SqlRow> execute(std::string_view sql,
                                std::span<const SqlValue> parameters = {}) override = 0;

    virtual void Close() = 0;
};

// Told while a call waits for a database that another program holds (a SQLite file it
// writes, a table it has locked).
class BusyWaiter {
  public:
    virtual ~BusyWaiter() = default;
    // Called when a call finds the database held, and then every few tens of milliseconds
    // while it waits. May throw to end the wait: the waiting call then throws the same.
    virtual void stillWaiting() = 0;
};

// Opens an existing database, at a location read as db/location.h says; never creates one. The
// error tells why the database can't be used: it's missing, unreadable, no database, lacks the
// import's tables, or the server refused; its text never shows a password. With a waiter, a
// database held by another program is waited for, there and in later calls on it, for as long
// as the waiter lets (it must outlive the database); without one, a SQLite file held for more
// than 10 s fails.
Result<std::unique_ptr<Database>> OpenDatabase(std::string_view location,
                                               BusyWaiter* waiter = nullptr);

// Shards per distributed table when the tables are made on Citus and no count is given: on 2
// cores, 4 shards cost an import far less than 32.
inline constexpr int kDefaultShardCount = 4;
inline constexpr int kMostShards = 64000;  // Citus takes no more shards per table

// Creates a new database with the import's tables; refuses an existing one. On a Citus
// coordinator the tables are distributed (db/citus.h), each over `shardCount` shards; a Citus
// worker is refused.
Result<bool> createDatabase(std::string_view location, int shardCount = kDefaultShardCount);

// Rolls the import's transaction back unless it was committed.
class ImportTransaction {
  public:
    explicit ImportTransaction(Database& database) : m_database(database) {
        m_database.beginImport();
    }
    // Rolls back also when the engine ended the transaction itself after a failed write, so
    // that the engine leaves the database as it found it.
    ~ImportTransaction() {
        if (!m_done) {
            try {
                m_database.rollback();
            } catch (...) {  // a destructor must not throw; the engine drops the work anyway
            }
        }
    }
    ImportTransaction(const ImportTransaction&) = delete;
    ImportTransaction& operator=(const ImportTransaction&) = delete;

    void commit() {
        m_database.commit();
        m_done = true;
    }
    void rollback() {
        m_done = true;
        m_database.rollback();
    }

  private:
    Database& m_database;
    bool m_done = false;
};

}  // namespace vqrlog::db
