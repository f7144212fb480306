#pragma once
// The tables an import writes, their columns in the order a row assigns them, and the
// kinds of value each column holds. Backends build their statements from these.

#include <span>
#include <string_view>

#include "base/log_kind.h"

namespace vqrlog::db {

enum class ColumnType { Text, DateTime, Int16, Int32, YesNo };

struct Column {
    std::string_view name;
    ColumnType type;
};

struct TableDef {
    std::string_view name;
    std::span<const Column> columns;
};

// The column every import table ends with: the run that stored the row (proxy_import.id). The
// database fills it (Database::stampRows); it is not among a table's `columns`.
inline constexpr std::string_view kImportIdColumn = "import_id";

// The table the rows of `kind`'s log go to.
const TableDef& tableOf(LogKind kind);

// The table of lines that did not fit their log's layout.
const TableDef& rejectTable();

// Every table an import writes: one per log kind, then the reject table.
std::span<const TableDef> importTables();

}  // namespace vqrlog::db
