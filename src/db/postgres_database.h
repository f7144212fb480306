#pragma once
// The PostgreSQL backend: a location "postgresql://user:password@host:port/database" (or
// "postgres://...", any form libpq reads) names a server database instead of a SQLite file.
//
// Appended rows go in bulk (COPY). One COPY holds the connection at a time: the record set
// that has it streams its rows, the others collect theirs until they fill a buffer or close.
// Every row has reached the server after its record set's Close, and before any query,
// commit or Close of the database; rows of a record set dropped without Close are sent at
// commit and dropped at rollback. A row the server refuses fails the Close or commit after
// it, and the import's transaction with it.

#include <memory>
#include <string>
#include <string_view>

#include "db/database.h"
#include "db/postgres_location.h"

namespace vqrlog::db {

// Opens a connection to an existing database. An unreachable server, a malformed URI, a
// refused login and a database without the import's tables is an error; its text never holds
// the password. `waiter`: see OpenDatabase.
Result<std::unique_ptr<Database>> openPostgresDatabase(std::string_view uri,
                                                       BusyWaiter* waiter = nullptr);

// Creates the import's tables in the connection's current schema; refuses when any of them
// is there already, and then creates none. On a Citus coordinator they are distributed, each
// over `shardCount` shards; a Citus worker is refused.
Result<bool> createPostgresDatabase(std::string_view uri, int shardCount = kDefaultShardCount);

}  // namespace vqrlog::db
