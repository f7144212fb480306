#include "report/dated_rows.h"

#include <fmt/format.h>

#include "base/datetime.h"
#include "base/log_kind.h"
#include "db/ledger.h"
#include "db/schema.h"

namespace vqrlog::report {

namespace {

// SQLite appends each import's rows after the rows already there, so the span's rows lie
// between the least and the greatest rowid that the date-time index gives for it, whatever
// their order within. That range is read in storage order; rows of other spans inside it
// (a month imported twice over, in parts, around another) are left out by the date-time.
void sqliteDatedRows(db::QueryDatabase& database, const db::TableDef& table,
                     std::string_view columns, const std::string& from, const std::string& to,
                     const std::function<void(const db::Row&)>& onRow) {
    std::string first, last;
    database.forEachRow(fmt::format("SELECT min(rowid), max(rowid) FROM \"{}\" "
                                    "WHERE \"datetime\" >= $1 AND \"datetime\" < $2",
                                    table.name),
                        {from, to}, [&](const db::Row& row) {
                            if (row.isNull(0)) return;
                            first = row.text(0);
                            last = row.text(1);
                        });
    if (first.empty()) return;
    // NOT INDEXED keeps SQLite off the date-time index; the rowid range is the table's own key.
    database.forEachRow(
        fmt::format("SELECT {} FROM \"{}\" NOT INDEXED WHERE rowid BETWEEN CAST($3 AS INTEGER) "
                    "AND CAST($4 AS INTEGER) AND \"datetime\" >= $1 AND \"datetime\" < $2",
                    columns, table.name),
        {from, to, first, last}, onRow);
}

}  // namespace

void forEachRowDatedIn(db::QueryDatabase& database, const db::TableDef& table,
                       std::string_view columns, const std::string& from, const std::string& to,
                       const std::function<void(const db::Row&)>& onRow) {
    if (database.engine() == db::Engine::SQLite && table.indexedColumn == "datetime")
        return sqliteDatedRows(database, table, columns, from, to, onRow);
    // The server's planner weighs the index by how closely the table's order follows the
    // date-times (its statistics' correlation) and takes a bitmap or a sequential scan for a
    // month stored out of order; telling it so measured slower, not faster.
    database.forEachRow(fmt::format("SELECT {} FROM \"{}\" WHERE \"datetime\" >= $1 AND "
                                    "\"datetime\" < $2",
                                    columns, table.name),
                        {from, to}, onRow);
}

std::optional<std::vector<int>> monthsHoldingRows(db::QueryDatabase& database, int year) {
    for (const auto& kind : kLogKinds) {
        const auto& table = db::tableOf(kind.kind);
        for (const auto& index : db::indexesOf(table))
            if (index.column == "datetime" && !db::hasIndex(database, index.name))
                return std::nullopt;
    }
    std::vector<int> months;
    for (int month = 1; month <= 12; ++month) {
        const std::string from = toStoredText({year, month, 1, 0, 0, 0});
        const std::string to = toStoredText(firstOfNextMonth(year, month));
        for (const auto& kind : kLogKinds) {
            bool holds = false;
            database.forEachRow(fmt::format("SELECT 1 FROM \"{}\" WHERE \"datetime\" >= $1 AND "
                                            "\"datetime\" < $2 LIMIT 1",
                                            db::tableOf(kind.kind).name),
                                {from, to}, [&](const db::Row&) { holds = true; });
            if (holds) {
                months.push_back(month);
                break;
            }
        }
    }
    return months;
}

}  // namespace vqrlog::report
