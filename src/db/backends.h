#pragma once
// Which database backends this build holds. The Windows build has SQLite only: Debian, where
// it is built, has no PostgreSQL client library for Windows.

#include <string_view>

namespace vqrlog::db {

bool hasPostgresBackend();

// The refusal of a postgresql:// location by a build without the PostgreSQL backend.
inline constexpr std::string_view kNoPostgresMessage =
    "ERROR: Diese Ausgabe von vqrlog kann keine PostgreSQL-Datenbank öffnen "
    "(postgresql://...). Geben Sie eine SQLite-Datei an.";

}  // namespace vqrlog::db
