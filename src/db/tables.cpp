/*
 * Holds the names and column lists of the import's tables as constant data and hands them out by
 * log kind, as the reject table alone, or all together. Each column array feeds one entry of a
 * single list, and the three functions only look into that list, so they agree by construction.
 * What they return refers to static storage: callers own nothing and may keep it while the program
 * runs.
 */
#include "db/tables.h"

#include <array>

namespace vqrlog::db {

namespace {
using T = ColumnType;

// The size is spelled out: a tenth entry without raising the 9 does not compile.
constexpr std::array<Column, 9> kAccess = {{{"host", T::Text},
                                            {"user", T::Text},
                                            {"datetime", T::DateTime},
                                            {"url", T::Text},
                                            {"request", T::Text},
                                            {"protocol", T::Text},
                                            {"status", T::Int32},
                                            {"size", T::Int32},
                                            {"cached", T::YesNo}}};
constexpr std::array<Column, 5> kUser = {{{"datetime", T::DateTime},
                                          {"host", T::Text},
                                          {"port", T::Int32},
                                          {"user", T::Text},
                                          {"flag", T::Text}}};
constexpr std::array<Column, 11> kConnection = {{{"datetime", T::DateTime},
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
constexpr std::array<Column, 2> kError = {{{"datetime", T::DateTime}, {"error", T::Text}}};
// The one table here without a "datetime" column, so code that walks all tables cannot count on
// finding one.
constexpr std::array<Column, 5> kReject = {{{"file", T::Text},
                                            {"line", T::Int32},
                                            {"kind", T::Text},
                                            {"text", T::Text},
                                            {"reason", T::Text}}};

// One per log kind, in the order of LogKind, then the reject table.
const std::array<TableDef, kLogKindCount + 1> kTables = {{{"proxy_access", kAccess},
                                                          {"proxy_user", kUser},
                                                          {"proxy_connection", kConnection},
                                                          {"proxy_error", kError},
                                                          {"proxy_reject", kReject}}};
}  // namespace

// Picks by position, unchecked: indexOf(kind) must stay below kLogKindCount, since that very index
// already yields the reject table.
const TableDef& tableOf(LogKind kind) {
    return kTables[indexOf(kind)];
}

const TableDef& rejectTable() {
    // Relies on the reject entry staying last; a new log kind's entry goes before it.
    return kTables.back();
}

// Includes the reject table, as the last element after those of the log kinds.
std::span<const TableDef> importTables() {
    return kTables;
}

}  // namespace vqrlog::db
