// The PostgreSQL backend's entry points in a build without it: a server location is refused
// with a message that says so, instead of being taken for a file name.

#include <string>

#include "db/backends.h"
#include "db/postgres_database.h"
#include "db/postgres_location.h"
#include "db/query.h"

namespace vqrlog::db {

bool hasPostgresBackend() {
    return false;
}

const std::vector<std::string>& secretKeywords() {
    static const std::vector<std::string> keywords = {"password", "sslpassword"};
    return keywords;
}

Result<std::unique_ptr<Database>> openPostgresDatabase(std::string_view, BusyWaiter*) {
    return fail(std::string(kNoPostgresMessage));
}

Result<bool> createPostgresDatabase(std::string_view, int) {
    return fail(std::string(kNoPostgresMessage));
}

Result<std::unique_ptr<QueryDatabase>> openPostgresQueryDatabase(std::string_view) {
    return fail(std::string(kNoPostgresMessage));
}

}  // namespace vqrlog::db
