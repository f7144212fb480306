#pragma once
// The rows of an import table dated in a span (a month, a year), read along a path whose cost
// does not depend on the order the rows were stored in. Walking the date-time index visits the
// rows in time order; when they were stored out of it, each row costs a random page read, which
// is many times a plain scan. Scanning the whole table instead reads every other month too.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/query.h"
#include "db/tables.h"

namespace vqrlog::report {

// Calls `onRow` with `columns` (a SELECT list) of each row of `table` whose date-time lies in
// [from, to), stored date-times both; in no particular order. A list of aggregates gives one
// row for the span, or none for a span without rows (on SQLite): count nothing then.
// Throws db::QueryError.
void forEachRowDatedIn(db::QueryDatabase& database, const db::TableDef& table,
                       std::string_view columns, const std::string& from, const std::string& to,
                       const std::function<void(const db::Row&)>& onRow);

// The months of `year` (1 to 12) in which any import table holds a row, each found by one look
// into the tables' date-time indexes; nothing when a table has no such index (a database made
// before it, which no import has touched since), where every look would read the table whole.
// Throws db::QueryError.
std::optional<std::vector<int>> monthsHoldingRows(db::QueryDatabase& database, int year);

}  // namespace vqrlog::report
