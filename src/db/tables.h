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

struct TableDef {
    std::string_view name;
    std::span<const Column> columns;
    std::string_view note = {};           // the comment above the table in the schema file
    std::string_view indexedColumn = {};  // the column of the table's one index, if any
};

// The column every import table ends with: the run that stored the row (proxy_import.id). The
// database fills it (Database::stampRows); it is not among a table's `columns`.
inline constexpr std::string_view kImportIdColumn = "import_id";

// The position of the column `name` in `columns`, for writing a row's cells by name: used in
// a constant expression, a name that isn't there fails to compile.
consteval int columnIndex(std::span<const Column> columns, std::string_view name) {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].name == name) return static_cast<int>(i);
    throw "no such column";  // not a constant expression: the build fails here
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
inline constexpr std::array<Column, 15> kImportFile = {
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
     {"seen_modified", T::DateTime, "its modification time then; NULL: modified"}}};
}  // namespace columns

// One per log kind, in the order of LogKind, then the reject table. Each kind's table has an
// index of its date-time: a month's page finds the month's rows through it, so that it reads no
// other month's, however many the table holds.
inline constexpr std::array<TableDef, kLogKindCount + 1> kImportTables = {{
    {"proxy_access", columns::kAccess, {}, "datetime"},
    {"proxy_user", columns::kUser, {}, "datetime"},
    {"proxy_connection", columns::kConnection, {}, "datetime"},
    {"proxy_error", columns::kError, {}, "datetime"},
    {"proxy_reject", columns::kReject,
     "Lines that did not fit their log's layout, kept so that nothing is lost."},
}};

// The import ledger: each run (proxy_import), and each log file a run read.
inline constexpr std::array<TableDef, 2> kLedgerTables = {{
    {"proxy_import", columns::kImport,
     "The import ledger: what each import run stored and from which files."},
    {"proxy_import_file", columns::kImportFile, "One row per log file a run read.", "sha256"},
}};

// The table the rows of `kind`'s log go to.
constexpr const TableDef& tableOf(LogKind kind) {
    return kImportTables[indexOf(kind)];
}

// The table of lines that did not fit their log's layout.
constexpr const TableDef& rejectTable() {
    return kImportTables.back();
}

// Every table an import writes: one per log kind, then the reject table.
constexpr std::span<const TableDef> importTables() {
    return kImportTables;
}

constexpr std::span<const TableDef> ledgerTables() {
    return kLedgerTables;
}

// The name of `table`'s index, if it has one: "<table>_<column>".
constexpr bool hasIndex(const TableDef& table) {
    return !table.indexedColumn.empty();
}

}  // namespace vqrlog::db
