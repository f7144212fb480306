#pragma once
// How every program reads the database location a user gives (--db, --create-db, AccessDB in
// the settings file, the window's field): the blanks around it don't count; a URI whose scheme
// is postgresql:// or postgres://, written in any case, or a libpq connection string of
// key=value settings ("host=db1 dbname=proxy password=...") names a PostgreSQL server; any other
// text names a SQLite file. A server's location is never shown as a file name, since it may
// hold a password.

#include <string>
#include <string_view>

namespace vqrlog::db {

struct DatabaseLocation {
    bool server = false;  // PostgreSQL; otherwise a SQLite file
    std::string text;     // trimmed; a URI's scheme in lower case, the only way libpq reads it
};

DatabaseLocation readLocation(std::string_view given);

}  // namespace vqrlog::db
