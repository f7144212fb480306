#include "db/schema.h"

#include <fmt/format.h>

namespace vqrlog::db {

namespace {

// Every name is quoted: "user" is reserved in PostgreSQL, and quoting all keeps the rule
// simple. SQLite takes the same quotes.
std::string quoted(std::string_view name) {
    return fmt::format("\"{}\"", name);
}

constexpr Column kImportIdDef{kImportIdColumn, ColumnType::Int32,
                              "the run that stored the row (proxy_import.id); NULL for rows "
                              "stored before the ledger"};

// The definition of one column: its name and type, and the key or the reference it is.
std::string columnDefinition(Engine engine, const TableDef& table, const Column& column,
                             LedgerKey key) {
    std::string text = fmt::format("{} {}", quoted(column.name), sqlType(engine, column.type));
    const Reference& reference = table.references;
    if (column.name == table.key) text += " PRIMARY KEY";
    if (key == LedgerKey::With && column.name == reference.column)
        text += fmt::format(" REFERENCES {} ({})", quoted(reference.table->name),
                            quoted(reference.table->key));
    return text;
}

std::vector<const Column*> columnsOf(const TableDef& table) {
    std::vector<const Column*> all;
    for (const auto& column : table.columns) all.push_back(&column);
    if (isImportTable(table)) all.push_back(&kImportIdDef);
    return all;
}

// With `withNotes`, each column's note as a comment after it.
std::string createTable(Engine engine, const TableDef& table, bool withNotes,
                        LedgerKey key = LedgerKey::With) {
    std::string text = fmt::format("CREATE TABLE {} (", quoted(table.name));
    const auto all = columnsOf(table);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Column& column = *all[i];
        const std::string definition = columnDefinition(engine, table, column, key);
        const bool last = i + 1 == all.size();
        if (withNotes && !column.note.empty())
            text += fmt::format("\n    {:<40} -- {}", definition + (last ? "" : ","), column.note);
        else
            text += fmt::format("\n    {}{}", definition, last ? "" : ",");
    }
    return text + "\n)";
}

}  // namespace

std::vector<TableIndex> indexesOf(const TableDef& table) {
    std::vector<TableIndex> indexes;
    if (hasIndex(table))
        indexes.push_back(
            {fmt::format("{}_{}", table.name, table.indexedColumn), table.indexedColumn});
    if (isImportTable(table)) indexes.push_back(importIdIndex(table));
    return indexes;
}

TableIndex importIdIndex(const TableDef& table) {
    // Only the rows no run stored: an index of every row's import_id cost an import 10 % (SQLite)
    // to 14 % (PostgreSQL) more CPU, while this one is never written by an import.
    return {fmt::format("{}_{}_null", table.name, kImportIdColumn), kImportIdColumn, true};
}

std::string importIdIndexName(const TableDef& table) {
    return importIdIndex(table).name;
}

std::string createIndex(const TableDef& table, const TableIndex& index) {
    std::string text = fmt::format("CREATE INDEX {} ON {} ({})", quoted(index.name),
                                   quoted(table.name), quoted(index.column));
    if (index.onlyNull) text += fmt::format(" WHERE {} IS NULL", quoted(index.column));
    return text;
}

std::string_view sqlType(Engine engine, ColumnType type) {
    const bool postgres = engine == Engine::PostgreSQL;
    switch (type) {
        case ColumnType::Text:
            return postgres ? "text" : "TEXT";
        case ColumnType::DateTime:
            // SQLite keeps "YYYY-MM-DD HH:MM:SS", which sorts as the date-times do.
            return postgres ? "timestamp" : "TEXT";
        case ColumnType::Int16:
            return postgres ? "smallint" : "INTEGER";
        case ColumnType::Int32:
            return postgres ? "integer" : "INTEGER";
        case ColumnType::Int64:
            return postgres ? "bigint" : "INTEGER";
        case ColumnType::YesNo:
            // SQLite keeps yes/no as 1 or 0.
            return postgres ? "boolean" : "INTEGER";
    }
    return {};
}

std::vector<std::string> createStatements(Engine engine, std::span<const TableDef> tables,
                                          LedgerKey key) {
    std::vector<std::string> statements;
    for (const auto& table : tables) {
        statements.push_back(createTable(engine, table, false, key));
        for (const auto& index : indexesOf(table)) statements.push_back(createIndex(table, index));
    }
    return statements;
}

std::string addColumnStatement(std::string_view table, const Column& column, Engine engine) {
    return fmt::format("ALTER TABLE {} ADD COLUMN {} {}", quoted(table), quoted(column.name),
                       sqlType(engine, column.type));
}

std::vector<std::string> relationNames(std::span<const TableDef> tables) {
    std::vector<std::string> names;
    for (const auto& table : tables) {
        names.emplace_back(table.name);
        for (auto& index : indexesOf(table)) names.push_back(std::move(index.name));
    }
    return names;
}

std::string schemaFile(Engine engine, std::span<const TableDef> tables) {
    const bool postgres = engine == Engine::PostgreSQL;
    std::string text = fmt::format(
        "-- vqrlog: tables for {}, written from the program's table definitions.\n"
        "-- `vqrlog-import --create-db` makes them all; this file is for making them by hand.\n"
        "-- Date-times are {}; the zero date-time is 1899-12-30 00:00:00.\n{}",
        postgres ? "PostgreSQL" : "SQLite",
        postgres ? "timestamps" : "text \"YYYY-MM-DD HH:MM:SS\", which sorts as they do",
        postgres ? "-- Every name is quoted: \"user\" is reserved.\n"
                 : "-- Yes/no is 1 or 0. Every name is quoted, as in PostgreSQL.\n");
    for (const auto& table : tables) {
        text += "\n";
        if (!table.note.empty()) text += fmt::format("-- {}\n", table.note);
        text += createTable(engine, table, true) + ";\n";
        for (const auto& index : indexesOf(table)) text += createIndex(table, index) + ";\n";
    }
    return text;
}

}  // namespace vqrlog::db
