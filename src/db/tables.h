#pragma once
// The tables vqrlog writes, their columns in the order a row assigns them, and the kinds of
// value each column holds: the import's tables (one per log kind, and the reject table) and
// the import ledger's. Both engines' schemas are made from these (db/schema.h), and the
// backends build their statements from them.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "base/log_kind.h"

namespace vqrlog::db {

enum class ColumnType { Text, DateTime, Int16, Int32, Int64, YesNo };

struct Column {
    std::string_view name;
    ColumnType type;
    std::string_view note = {};  // a comment for the schema file, when the name isn't enough
};

// What a table is for, which says what the schema, the import and Citus give it beyond its
// columns.
enum class TableRole {
    KindRows,  // an import table: the rows of one log kind, each ending with its run's id
    Rejects,   // an import table: the lines that fit no layout, each ending with its run's id
    Runs,      // the ledger's runs
    RunFiles,  // the ledger's files, each of one run
};

struct TableDef;

// A column that holds the key of another table's row.
struct Reference {
    std::string_view column;          // of the referring table
    const TableDef* table = nullptr;  // the table whose key it holds
};

struct TableDef {
    std::string_view name;
    TableRole role;
    std::span<const Column> columns;
    std::string_view note = {};           // the comment above the table in the schema file
    std::string_view indexedColumn = {};  // the column of the table's one index, if any
    std::string_view key = {};            // the column of its primary key, if any
    Reference references = {};            // a column pointing at another table's key, if any
    // The column Citus spreads the table's rows over shards by; a table without one is a
    // reference table there, one copy on every node.
    std::string_view distributedBy = {};
};

// The column every import table ends with: the run that stored the row (proxy_import.id). The
// database fills it (Database::stampRows); it is not among a table's `columns`.
inline constexpr std::string_view kImportIdColumn = "import_id";

// The position of the column `name` in `columns`, or -1 when there is none.
constexpr int findColumn(std::span<const Column> columns, std::string_view name) {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].name == name) return static_cast<int>(i);
    return -1;
}

// The position of the column `name` in `columns`, for writing a row's cells by name: used in
// a constant expression, a name that isn't there fails to compile.
consteval int columnIndex(std::span<const Column> columns, std::string_view name) {
    const int index = findColumn(columns, name);
    if (index < 0) throw "no such column";  // not a constant expression: the build fails here
    return index;
}

namespace columns {
using T = ColumnType;

inline constexpr std::array<Column, 9> kAccess = {{{"host", T::Text},
                                                   {"user", T::Text},
                                                   {"datetime", T::DateTime},
                                                   {"url", T::Text},
                                                   {"request", T::Text},
                                                   {"protocol", T::Text},
                                                   {"status", T::Int32},
                                                   {"size", T::Int32},
                                                   {"cached", T::YesNo}}};
inline constexpr std::array<Column, 5> kUser = {{{"datetime", T::DateTime},
                                                 {"host", T::Text},
                                                 {"port", T::Int32},
                                                 {"user", T::Text},
                                                 {"flag", T::Text}}};
inline constexpr std::array<Column, 11> kConnection = {{{"datetime", T::DateTime},
                                                        {"protocol", T::Text},
                                                        {"blank", T::Text},
                                                        {"port", T::Int16},
                                                        {"start", T::DateTime},
                                                        {"ende", T::DateTime},
                                                        {"client", T::Text},
                                                        {"server", T::Text},
                                                        {"recv", T::Int32},
                                                        {"sent", T::Int32},
                                                        {"total", T::Int32}}};
inline constexpr std::array<Column, 2> kError = {{{"datetime", T::DateTime}, {"error", T::Text}}};
inline constexpr std::array<Column, 5> kReject = {{{"file", T::Text, "the log file's path"},
                                                   {"line", T::Int32, "line number, from 1"},
                                                   {"kind", T::Text, "PA, PU, PC or PE"},
                                                   {"text", T::Text, "the line as read"},
                                                   {"reason", T::Text, "why it was not imported"}}};

// The ledger's run: what it is, then the rows it stored per kind, named by the kinds table,
// then its rejects.
inline constexpr std::size_t kImportLeadingColumns = 8;
inline constexpr auto kImport = [] {
    std::array<Column, kImportLeadingColumns + kLogKindCount + 1> all{};
    const std::array<Column, kImportLeadingColumns> leading = {
        {{"id", T::Int32, "the run; the rows it stored carry it in import_id"},
         {"month", T::Int32},
         {"year", T::Int32},
         {"started", T::DateTime},
         {"finished", T::DateTime, "the moment the run committed"},
         {"program", T::Text, "vqrlog or vqrlog-import"},
         {"version", T::Text},
         {"login", T::Text, "the user the program ran as"}}};
    std::size_t at = 0;
    for (const auto& column : leading) all[at++] = column;
    for (const auto& kind : kLogKinds)
        all[at++] = {kind.ledgerColumn, T::Int64, "rows stored of this kind"};
    all[at] = {"rejected", T::Int64, "rows stored in proxy_reject"};
    return all;
}();
inline constexpr std::array<Column, 19> kImportFile = {
    {{"import_id", T::Int32, "the run that read the file (proxy_import.id)"},
     {"path", T::Text},
     {"kind", T::Text, "PA, PU, PC or PE"},
     {"size", T::Int64, "bytes up to the end of what the run read"},
     {"modified", T::DateTime, "the file's modification time"},
     {"sha256", T::Text, "of the file's bytes up to size, lower-case hex"},
     {"rows", T::Int64, "rows it gave its kind's table"},
     {"rejects", T::Int64, "rows it gave proxy_reject"},
     {"first_datetime", T::DateTime, "earliest date-time of its rows (the zero date-time aside)"},
     {"last_datetime", T::DateTime, "latest; both NULL without such rows"},
     {"read_from", T::Int64, "the first byte the run read; NULL: 0, the whole file"},
     {"file_size", T::Int64, "the file's size then; more than size by a cut last line held back"},
     {"lines", T::Int64, "lines up to size, of which the run read those after read_from"},
     {"seen_size", T::Int64,
      "the file's size when a later update found only its cut last line grown; NULL: file_size"},
     {"seen_modified", T::DateTime, "its modification time then; NULL: modified"},
     {"sha256_state", T::Text,
      "the hash's state at the last 64-byte boundary up to size, to go on hashing from; NULL: "
      "not known, hash from the start"},
     {"head_sha256", T::Text, "of the first 64 KiB up to size; NULL: not known"},
     {"tail_sha256", T::Text, "of the 64 KiB before size; NULL: not known"},
     {"compressed_size", T::Int64,
      "a compressed log's own size when it was read, or seen as seen_size says; NULL: read "
      "or seen as a plain file"}}};
}  // namespace columns

// The table of one log kind's rows. On Citus every kind's table is distributed by its
// date-time, so that a month's rows of every kind lie together. Each has an index of its
// date-time: a month's page finds the month's rows through it, so that it reads no other
// month's, however many the table holds.
constexpr TableDef kindTable(std::string_view name, std::span<const Column> columns) {
    return {.name = name,
            .role = TableRole::KindRows,
            .columns = columns,
            .indexedColumn = "datetime",
            .distributedBy = "datetime"};
}

// One per log kind, in the order of LogKind, then the reject table, which has no date-time and
// is a reference table on Citus.
inline constexpr std::array<TableDef, kLogKindCount + 1> kImportTables = {{
    kindTable("proxy_access", columns::kAccess),
    kindTable("proxy_user", columns::kUser),
    kindTable("proxy_connection", columns::kConnection),
    kindTable("proxy_error", columns::kError),
    {.name = "proxy_reject",
     .role = TableRole::Rejects,
     .columns = columns::kReject,
     .note = "Lines that did not fit their log's layout, kept so that nothing is lost."},
}};

// The import ledger: each run (proxy_import), and each log file a run read. Both are reference
// tables on Citus, so that every node sees one ledger and run ids stay unique whichever node
// an import goes through.
inline constexpr TableDef kRunTable = {
    .name = "proxy_import",
    .role = TableRole::Runs,
    .columns = columns::kImport,
    .note = "The import ledger: what each import run stored and from which files.",
    .key = "id"};
inline constexpr std::array<TableDef, 2> kLedgerTables = {{
    kRunTable,
    {.name = "proxy_import_file",
     .role = TableRole::RunFiles,
     .columns = columns::kImportFile,
     .note = "One row per log file a run read.",
     .indexedColumn = "sha256",
     .references = {kImportIdColumn, &kRunTable}},
}};

// True for the tables an import stores rows in: they end with import_id (kImportIdColumn),
// which the database fills and the table's definition does not list.
constexpr bool isImportTable(const TableDef& table) {
    return table.role == TableRole::KindRows || table.role == TableRole::Rejects;
}

// The one table of `role` among `tables`: a role that no table or two have fails to compile.
consteval const TableDef& tableWithRole(std::span<const TableDef> tables, TableRole role) {
    const TableDef* found = nullptr;
    for (const auto& table : tables)
        if (table.role == role) {
            if (found) throw "two tables of the role";
            found = &table;
        }
    if (!found) throw "no table of the role";
    return *found;
}

// The table the rows of `kind`'s log go to.
constexpr const TableDef& tableOf(LogKind kind) {
    return kImportTables[indexOf(kind)];
}

// The table of lines that did not fit their log's layout.
constexpr const TableDef& rejectTable() {
    return tableWithRole(kImportTables, TableRole::Rejects);
}

// Every table an import writes: one per log kind, then the reject table.
constexpr std::span<const TableDef> importTables() {
    return kImportTables;
}

constexpr std::span<const TableDef> ledgerTables() {
    return kLedgerTables;
}

// The ledger's runs (proxy_import) and the files they read (proxy_import_file).
constexpr const TableDef& runTable() {
    return tableWithRole(kLedgerTables, TableRole::Runs);
}

constexpr const TableDef& runFileTable() {
    return tableWithRole(kLedgerTables, TableRole::RunFiles);
}

// Whether `table` has an index of its own (besides an import table's import_id index).
constexpr bool hasIndex(const TableDef& table) {
    return !table.indexedColumn.empty();
}

namespace detail {
// The rules the schema, the import and Citus rely on: every column a table's definition names
// is among its columns (or is its import_id), a reference points at a key, only import tables
// are distributed, and the kinds' tables come before the reject table.
constexpr bool namesItsColumn(const TableDef& table, std::string_view column) {
    return column.empty() || findColumn(table.columns, column) >= 0 ||
           (isImportTable(table) && column == kImportIdColumn);
}

constexpr bool wellFormed(std::span<const TableDef> tables) {
    for (const auto& table : tables) {
        const Reference& reference = table.references;
        if (!namesItsColumn(table, table.indexedColumn) || !namesItsColumn(table, table.key) ||
            !namesItsColumn(table, reference.column) || !namesItsColumn(table, table.distributedBy))
            return false;
        if (reference.column.empty() != (reference.table == nullptr)) return false;
        if (reference.table && reference.table->key.empty()) return false;
        if (!table.distributedBy.empty() && !isImportTable(table)) return false;
    }
    return true;
}
}  // namespace detail

static_assert(detail::wellFormed(kImportTables) && detail::wellFormed(kLedgerTables));
static_assert([] {
    for (const auto& kind : kLogKinds)
        if (tableOf(kind.kind).role != TableRole::KindRows) return false;
    return true;
}());

}  // namespace vqrlog::db
