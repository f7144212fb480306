#pragma once
// Citus: one PostgreSQL database spread over a coordinator and workers. The tables with a
// distribution column (TableDef::distributedBy, which db/tables.h gives and explains) are
// spread over shards by it, all colocated; the others are reference tables, one copy on every
// node. Tables are distributed only through the coordinator.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"

namespace vqrlog::db {

enum class CitusNode {
    None,         // SQLite, or PostgreSQL without Citus
    Coordinator,  // where tables are made and distributed
    Worker,       // takes imports once the tables are there
};

// Said by an import through a worker that would have to make or change the ledger.
inline constexpr std::string_view kLedgerOnlyThroughCoordinator =
    "Die Datenbank ist ein Citus-Cluster, dessen Importprotokoll (proxy_import, "
    "proxy_import_file, die Spalten und Indizes import_id) oder dessen Indizes der Spalten "
    "datetime fehlen oder unvollständig sind; auf einem Worker dürfen sie nicht angelegt "
    "werden. Führen Sie den Import einmal über den Koordinator aus, danach geht er über jeden "
    "Knoten.";

// Citus, when set for the rest of the transaction before its first statement on several
// shards, writes a table that a foreign key points at after COPY and DELETE on distributed
// tables, at the cost of one connection per worker for them.
inline constexpr const char* kSequentialShardWrites =
    "SET LOCAL citus.multi_shard_modify_mode TO 'sequential'";

// What part of a Citus cluster the database is; None on any other database.
CitusNode citusNode(StatementRunner& database);

// Distributes `tables`, just made on the coordinator and empty, in the transaction that made
// them: each with a distribution column over `shardCount` shards, colocated, the others as
// reference tables.
void distributeTables(StatementRunner& database, std::span<const TableDef> tables, int shardCount);

}  // namespace vqrlog::db
