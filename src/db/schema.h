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

// CREATE TABLE for each of `tables`, then CREATE INDEX for each that has one: one statement
// each, without the closing ";". The import tables end with import_id.
std::vector<std::string> createStatements(Engine engine, std::span<const TableDef> tables);

// The ALTER TABLE that adds `column` to `table`, without a default, so that no row is
// rewritten.
std::string addColumnStatement(std::string_view table, const Column& column, Engine engine);

// The tables and indexes of `tables` by name, as the engine's catalogue lists them.
std::vector<std::string> relationNames(std::span<const TableDef> tables);

// A schema file for making the tables by hand: the statements, each closed by ";", with the
// definitions' notes as comments.
std::string schemaFile(Engine engine, std::span<const TableDef> tables);

}  // namespace vqrlog::db
