#pragma once
// The tables an import writes, their columns in the order a row assigns them, and the
// kinds of value each column holds. Backends build their statements from these.

#include <span>
#include <string_view>

namespace vqrlog::db {

enum class Table { Access, User, Connection, Error, Reject };

enum class ColumnType { Text, DateTime, Int16, Int32, YesNo };

struct Column {
    std::string_view name;
    ColumnType type;
};

struct TableDef {
    std::string_view name;
    std::span<const Column> columns;
};

const TableDef& tableDef(Table table);

}  // namespace vqrlog::db
