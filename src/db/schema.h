#pragma once
// The statements that make vqrlog's tables in each engine, made from the table definitions
// (db/tables.h): one place says which tables and columns there are, and every schema follows.

#include <span>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/tables.h"

namespace vqrlog::db {

// The column type `type` is declared with in `engine`.
std::string_view sqlType(Engine engine, ColumnType type);

// Whether the ledger's run files point at their run with a foreign key. Citus writes a table
// that a foreign key points at only over one connection per worker, and so refuses the ledger's
// rows after an import's parallel COPY; its tables go without the key.
enum class LedgerKey { With, Without };

// CREATE TABLE for each of `tables`, then CREATE INDEX for each index it has: one statement
// each, without the closing ";". The import tables end with import_id, indexed for the rows
// where it is NULL (stored before the ledger), so that --list finds the months stored before
// the ledger without reading the whole table.
std::vector<std::string> createStatements(Engine engine, std::span<const TableDef> tables,
                                          LedgerKey key = LedgerKey::With);

// The index of `table`'s indexedColumn, and its name ("<table>_<column>"); for a table that
// has one (hasIndex).
std::string indexName(const TableDef& table);
std::string createIndex(const TableDef& table);

// The index of an import table's rows without import_id, and its name.
std::string importIdIndexName(const TableDef& table);
std::string createImportIdIndex(const TableDef& table);

// The ALTER TABLE that adds `column` to `table`, without a default, so that no row is
// rewritten.
std::string addColumnStatement(std::string_view table, const Column& column, Engine engine);

// The tables and indexes of `tables` by name, as the engine's catalogue lists them.
std::vector<std::string> relationNames(std::span<const TableDef> tables);

// A schema file for making the tables by hand: the statements, each closed by ";", with the
// definitions' notes as comments.
std::string schemaFile(Engine engine, std::span<const TableDef> tables);

}  // namespace vqrlog::db
