/*
 * Chooses the backend by the location's form: a PostgreSQL URI goes there, anything else to
 * SQLite.
 */
#include "report/query.h"

#include "db/postgres_location.h"

namespace vqrlog::report {

Result<std::unique_ptr<QueryDatabase>> openQueryDatabase(std::string_view location) {
    if (db::isPostgresUri(location)) return openPostgresQueryDatabase(location);
    return openSqliteQueryDatabase(location);
}

}  // namespace vqrlog::report
