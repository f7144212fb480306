#pragma once
// The database an import writes to, with the operations the importers and the import run
// use: append record sets (AddNew, Fields, Update) and the guard's count of a month's rows.
// Backends: SQLite (a file path) and, behind the same interface, database servers.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "../importers/datetime.h"
#include "../importers/result.h"
#include "tables.h"

namespace vqrlog::db {

// A failure of the database engine during an import: locked, full, a missing table.
class DatabaseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A short-lived handle on the rows of one table. For appends: AddNew, then Fields for each
// column by its index in the table's definition, then Update, which appends exactly one row.
// Text given to Fields must stay valid until Update.
class Recordset {
  public:
    virtual ~Recordset() = default;
    virtual void AddNew() = 0;
    virtual void Fields(int column, std::string_view text) = 0;
    virtual void Fields(int column, const DateTime& value) = 0;
    virtual void Fields(int column, std::int32_t value) = 0;
    virtual void Fields(int column, bool value) = 0;
    virtual void Update() = 0;
    // For a selection: 0 when no row matches, at least 1 otherwise.
    virtual std::int64_t RecordCount() = 0;
    virtual void Close() = 0;
};

// A snapshot that only tells whether it selected rows; it takes none.
class CountedSnapshot final : public Recordset {
  public:
    explicit CountedSnapshot(std::int64_t count) : m_count(count) {}
    void AddNew() override { throw DatabaseError("snapshot record sets are read-only"); }
    void Fields(int, std::string_view) override { AddNew(); }
    void Fields(int, const DateTime&) override { AddNew(); }
    void Fields(int, std::int32_t) override { AddNew(); }
    void Fields(int, bool) override { AddNew(); }
    void Update() override { AddNew(); }
    std::int64_t RecordCount() override { return m_count; }
    void Close() override {}

  private:
    std::int64_t m_count;
};

// The rows of proxy_access whose datetime lies in [from, until).
struct AccessPeriod {
    DateTime from;
    DateTime until;
};

class Database {
  public:
    virtual ~Database() = default;

    // A record set for appending rows to `table`.
    virtual std::unique_ptr<Recordset> OpenRecordset(Table table) = 0;
    // A snapshot of the proxy_access rows in `period`; the guard reads its RecordCount.
    virtual std::unique_ptr<Recordset> OpenRecordset(const AccessPeriod& period) = 0;

    // Starts the transaction of one import run and takes the write lock at once, so that the
    // guard and the rows of the run see and change the same state.
    virtual void beginImport() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual bool inTransaction() const = 0;

    virtual void Close() = 0;
};

// Opens an existing database; never creates one. The error tells what failed.
Result<std::unique_ptr<Database>> OpenDatabase(std::string_view location);

// Creates a new database with the import's tables; refuses an existing one.
Result<bool> createDatabase(std::string_view location);

// Rolls the import's transaction back unless it was committed.
class ImportTransaction {
  public:
    explicit ImportTransaction(Database& database) : m_database(database) {
        m_database.beginImport();
    }
    ~ImportTransaction() {
        if (!m_done && m_database.inTransaction()) {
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
