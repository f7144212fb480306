#pragma once

#include <chrono>
#include <string_view>

#include "db/database.h"

namespace vqrlog::db {

struct SqliteOptions {
    // How long a second importer waits for the first one's write lock before giving up.
    std::chrono::milliseconds busyTimeout{10000};
};

// Opens an existing SQLite file for reading and writing. An empty path, a missing file, a
// folder or a file that is not a SQLite database is an error.
Result<std::unique_ptr<Database>> openSqliteDatabase(std::string_view path,
                                                     const SqliteOptions& options = {});

// Creates a new SQLite file holding the import's tables; refuses an existing path.
Result<bool> createSqliteDatabase(std::string_view path);

// The statements that create the import's tables in SQLite.
std::string_view sqliteSchema();

}  // namespace vqrlog::db
