#include "db/database.h"

#include "db/postgres_database.h"
#include "db/sqlite_database.h"

namespace vqrlog::db {

Result<std::unique_ptr<Database>> OpenDatabase(std::string_view location, BusyWaiter* waiter) {
    if (isPostgresUri(location)) return openPostgresDatabase(location, waiter);
    return openSqliteDatabase(location, {.waiter = waiter});
}

Result<bool> createDatabase(std::string_view location) {
    if (isPostgresUri(location)) return createPostgresDatabase(location);
    return createSqliteDatabase(location);
}

}  // namespace vqrlog::db
