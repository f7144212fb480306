#pragma once

#include <chrono>
#include <string_view>

#include "db/database.h"

namespace vqrlog::db {

struct SqliteOptions {
    // How long a second importer waits for the first one's write lock before giving up.
    std::chrono::milliseconds busyTimeout{10000};
    // Told while a call waits for a file another program holds; see OpenDatabase.
    BusyWaiter* waiter = nullptr;
};

// Opens an existing SQLite file for reading and writing. An empty path, a missing file, a
// folder, a file the user may not read and write, a file that is not a SQLite database and
// one without the import's tables is an error. With a waiter, a file another program holds
// is waited for as OpenDatabase says (the busy timeout then does not apply).
Result<std::unique_ptr<Database>> openSqliteDatabase(std::string_view path,
                                                     const SqliteOptions& options = {});

// Creates a new SQLite file holding the import's tables, with 64 KiB pages; refuses an
// existing path.
Result<bool> createSqliteDatabase(std::string_view path);

}  // namespace vqrlog::db
