/*
 * Builds SQL text from the table definitions and runs none of it. createTable joins the column
 * definitions, and the index functions add what goes beside the table. createStatements gives the
 * result as separate statements for a program to run in order, schemaFile as one commented script.
 * Import tables get an import_id column and its partial index here, as their own definitions leave
 * both out. The ledger's keys depend on the order of ledgerTables().
 */
#include "db/schema.h"

#include <fmt/format.h>

#include <algorithm>

namespace vqrlog::db {

namespace {

// Every name is quoted: "user" is reserved in PostgreSQL, and quoting all keeps the rule
// simple. SQLite takes the same quotes.
std::string quoted(std::string_view name) {
    return fmt::format("\"{}\"", name);
}

// Tables are matched by name, so a copy of a definition counts as well.
bool isImportTable(const TableDef& table) {
    return std::any_of(importTables().begin(), importTables().end(),
                       [&](const TableDef& t) { return t.name == table.name; });
}

// The primary key a column that refers to `table` points at: the table's first column.
std::string_view keyOf(std::string_view table) {
    for (const auto& candidate : ledgerTables())
        if (candidate.name == table) return candidate.columns.front().name;
    return "id";
}

constexpr Column kImportIdDef{kImportIdColumn, ColumnType::Int32,
                              "the run that stored the row (proxy_import.id); NULL for rows "
                              "stored before the ledger"};

// The definition of one column; with `note`, the note as a comment after `separator`.
std::string columnDefinition(Engine engine, const TableDef& table, const Column& column,
                             LedgerKey key) {
    std::string text = fmt::format("{} {}", quoted(column.name), sqlType(engine, column.type));
    // The column is recognised by its address, not its name: callers must pass the table's own
    // Column objects, as columnsOf does, because a copy would lose its PRIMARY KEY. Of the ledger,
    // the first table alone gets one here.
    if (&column == &table.columns.front() && table.name == ledgerTables().front().name)
        text += " PRIMARY KEY";
    // The ledger's last table refers to its first, so the order of ledgerTables() decides which is
    // which. The import tables' import_id gets no foreign key.
    if (key == LedgerKey::With && column.name == kImportIdColumn &&
        table.name == ledgerTables().back().name)
        text += fmt::format(" REFERENCES {} ({})", quoted(ledgerTables().front().name),
                            quoted(keyOf(ledgerTables().front().name)));
    return text;
}

// Pointers rather than copies, for the address comparison in columnDefinition; kImportIdDef has
// static storage, so pointing at it is fine too.
std::vector<const Column*> columnsOf(const TableDef& table) {
    std::vector<const Column*> all;
    for (const auto& column : table.columns) all.push_back(&column);
    if (isImportTable(table)) all.push_back(&kImportIdDef);
    return all;
}

std::string createTable(Engine engine, const TableDef& table, bool withNotes,
                        LedgerKey key = LedgerKey::With) {
    std::string text = fmt::format("CREATE TABLE {} (", quoted(table.name));
    const auto all = columnsOf(table);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Column& column = *all[i];
        const std::string definition = columnDefinition(engine, table, column, key);
        const bool last = i + 1 == all.size();
        // The comma belongs before the note: "--" runs to the end of the line and would swallow a
        // comma after it. Definition and comma are padded to 40 characters together, so the notes
        // line up unless a definition is longer.
        if (withNotes && !column.note.empty())
            text += fmt::format("\n    {:<40} -- {}", definition + (last ? "" : ","), column.note);
        else
            text += fmt::format("\n    {}{}", definition, last ? "" : ",");
    }
    // The line break matters when the last column has a note, which would otherwise comment out
    // the closing parenthesis.
    return text + "\n)";
}

}  // namespace

std::string indexName(const TableDef& table) {
    return fmt::format("{}_{}", table.name, table.indexedColumn);
}

std::string createIndex(const TableDef& table) {
    return fmt::format("CREATE INDEX {} ON {} ({})", quoted(indexName(table)), quoted(table.name),
                       quoted(table.indexedColumn));
}

std::string importIdIndexName(const TableDef& table) {
    // The suffix keeps the name apart from what indexName would give for the same column:
    // proxy_user gets "proxy_user_import_id_null".
    return fmt::format("{}_{}_null", table.name, kImportIdColumn);
}

std::string createImportIdIndex(const TableDef& table) {
    // Only the rows no run stored: an index of every row's import_id cost an import 10 % (SQLite)
    // to 14 % (PostgreSQL) more CPU, while this one is never written by an import.
    return fmt::format("CREATE INDEX {0} ON {1} ({2}) WHERE {2} IS NULL",
                       quoted(importIdIndexName(table)), quoted(table.name),
                       quoted(kImportIdColumn));
}

std::string_view sqlType(Engine engine, ColumnType type) {
    const bool postgres = engine == Engine::PostgreSQL;
    // There is no default case, so that a compiler with warnings on can point out a ColumnType
    // missing here; at run time it would get an empty type.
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
        // A table comes before its indexes, and the tables keep the order given, so the ledger's
        // first table exists by the time its last one refers to it.
        statements.push_back(createTable(engine, table, false, key));
        if (hasIndex(table)) statements.push_back(createIndex(table));
        if (isImportTable(table)) statements.push_back(createImportIdIndex(table));
    }
    return statements;
}

std::string addColumnStatement(std::string_view table, const Column& column, Engine engine) {
    // Name and type are all that is taken from `column`: no key and no note. Rows already stored
    // read NULL in it.
    return fmt::format("ALTER TABLE {} ADD COLUMN {} {}", quoted(table), quoted(column.name),
                       sqlType(engine, column.type));
}

std::vector<std::string> relationNames(std::span<const TableDef> tables) {
    std::vector<std::string> names;
    // The conditions mirror those in createStatements: an index added there needs its name added
    // here, or the two lists drift apart.
    for (const auto& table : tables) {
        names.emplace_back(table.name);
        if (hasIndex(table)) names.push_back(indexName(table));
        if (isImportTable(table)) names.push_back(importIdIndexName(table));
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
        // A note must fit on one line, since whatever followed a line break would be read as SQL.
        if (!table.note.empty()) text += fmt::format("-- {}\n", table.note);
        // LedgerKey is left at its default, so a schema file made for the ledger has the foreign
        // key.
        text += createTable(engine, table, true) + ";\n";
        if (hasIndex(table)) text += createIndex(table) + ";\n";
        if (isImportTable(table)) text += createImportIdIndex(table) + ";\n";
    }
    return text;
}

}  // namespace vqrlog::db
