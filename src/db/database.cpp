#include "database.h"

#include "sqlite_database.h"

namespace vqrlog::db {

Result<std::unique_ptr<Database>> OpenDatabase(std::string_view location) {
    return openSqliteDatabase(location);
}

Result<bool> createDatabase(std::string_view location) { return createSqliteDatabase(location); }

}  // namespace vqrlog::db
