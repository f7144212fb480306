/*
 * Finds the rejected lines of the wanted months and hands each to the callback with the place of
 * its month. With a ledger the run that stored a line decides, and only lines without a run fall
 * back to the file's name; without a ledger the name decides for all of them.
 */
#include "report/month_rejects.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/log_file_names.h"
#include "db/ledger.h"
#include "db/tables.h"

namespace vqrlog::report {

// The place of the added columns is found by counting commas, so `columns` may hold no comma
// inside a name or expression. Five plain columns have four commas, which puts the file's name at
// index 5.
void forEachRejectOf(db::QueryDatabase& database, std::span<const CalendarMonth> months,
                     std::string_view columns,
                     const std::function<void(const db::Row& row, std::size_t month)>& onReject) {
    if (months.empty()) return;
    // The file's name and the run's month and year come after the caller's columns.
    const auto after = static_cast<int>(std::count(columns.begin(), columns.end(), ',')) + 1;
    const auto byFileName = [&](const db::Row& row) {
        for (std::size_t i = 0; i < months.size(); ++i)
            if (isFileOfMonth(row.text(after), months[i].month, months[i].year))
                return onReject(row, i);
    };
    const auto& rejects = db::rejectTable().name;
    // Without runs there is nothing to filter by in SQL, so the whole table is read.
    if (!db::hasLedger(database)) {
        database.forEachRow(fmt::format("SELECT {}, r.\"file\" FROM \"{}\" r", columns, rejects),
                            {}, byFileName);
        return;
    }
    std::string runOfMonths;
    std::vector<std::string> params;
    // Two months take $1, $2 and then $3, $4.
    for (const auto& month : months) {
        runOfMonths += fmt::format(
            " OR (i.\"month\" = CAST(${} AS INTEGER) AND i.\"year\" = "
            "CAST(${} AS INTEGER))",
            params.size() + 1, params.size() + 2);
        params.push_back(std::to_string(month.month));
        params.push_back(std::to_string(month.year));
    }
    // The LEFT JOIN keeps lines without a run, which an inner join would lose.
    database.forEachRow(
        fmt::format("SELECT {0}, r.\"file\", i.\"month\", i.\"year\" FROM \"{1}\" r LEFT JOIN "
                    "\"{2}\" i ON i.\"id\" = r.\"{3}\" WHERE r.\"{3}\" IS NULL{4}",
                    columns, rejects, db::kRunTable.name, db::kImportIdColumn, runOfMonths),
        params, [&](const db::Row& row) {
            if (row.isNull(after + 1)) return byFileName(row);
            const CalendarMonth run{static_cast<int>(row.integer(after + 1)),
                                    static_cast<int>(row.integer(after + 2))};
            for (std::size_t i = 0; i < months.size(); ++i)
                if (months[i] == run) return onReject(row, i);
        });
}

}  // namespace vqrlog::report
