#pragma once
// Reading a database without changing it: a SELECT with bound parameters, its rows handed over
// one at a time, so that a month of millions of rows never sits in memory. Locations read as
// the importer reads them (db/location.h): a server, or a SQLite file, here opened read-only.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "db/database.h"

namespace vqrlog::db {

// One row of a result, valid only during the callback that receives it. Columns count from 0.
class Row {
  public:
    virtual ~Row() = default;
    virtual int columns() const = 0;
    virtual bool isNull(int column) const = 0;
    // NULL reads as empty text and as 0.
    virtual std::string_view text(int column) const = 0;
    virtual std::int64_t integer(int column) const = 0;
};

// A failure of the database while reading: a missing table, a lost connection.
class QueryError : public DatabaseError {
  public:
    using DatabaseError::DatabaseError;
};

class QueryDatabase : public StatementRunner {
  public:
    // Runs `sql`, whose parameters are written $1, $2, ... on both backends, with `params`
    // bound as text, and calls `onRow` for each row in the order the engine gives them.
    // Date-times read as "YYYY-MM-DD HH:MM:SS" on both backends. Throws QueryError.
    virtual void forEachRow(const std::string& sql, const std::vector<std::string>& params,
                            const std::function<void(const Row&)>& onRow) = 0;

    // True when a table of that name is there to read (in the search path, for a server).
    virtual bool hasTable(std::string_view name) = 0;

    // Another connection that reads the very snapshot this one reads, for reading beside it on
    // another thread; null when the database can't promise the same snapshot, and the caller
    // then reads everything here. Throws QueryError when this connection fails.
    virtual std::unique_ptr<QueryDatabase> alongside() = 0;

    // The rows of `sql` all at once, for the few rows of the database's bookkeeping; numbers
    // are bound as their decimal text. A NULL parameter is refused (QueryError).
    std::vector<SqlRow> execute(std::string_view sql,
                                std::span<const SqlValue> parameters = {}) final;
};

// Opens an existing database for reading; never creates one. All reads of one object see
// one snapshot of the data. The error names the location, a server's with its password
// masked.
Result<std::unique_ptr<QueryDatabase>> openQueryDatabase(std::string_view location);

Result<std::unique_ptr<QueryDatabase>> openSqliteQueryDatabase(std::string_view path);
Result<std::unique_ptr<QueryDatabase>> openPostgresQueryDatabase(std::string_view uri);

}  // namespace vqrlog::db
