#include "report/index_report.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <string_view>

#include "db/ledger.h"
#include "db/tables.h"

namespace vqrlog::report {

namespace {

// The year of a stored date-time "YYYY-...", or 0.
int yearOf(std::string_view stored) {
    int year = 0;
    if (stored.size() < 4 ||
        std::from_chars(stored.data(), stored.data() + 4, year).ec != std::errc{})
        return 0;
    return year;
}

}  // namespace

std::vector<int> yearsHeld(QueryDatabase& database) {
    std::set<int> years;
    for (const auto& kind : kLogKinds) {
        const auto& table = db::tableOf(kind.kind);
        if (!database.hasTable(table.name)) continue;
        // Both ends through the date-time index each table has, each one look into it: SQLite
        // takes min() and max() under a condition for a walk over the whole index. Rows of the
        // zero date-time (1899) are lines whose date could not be read and belong to no year.
        database.forEachRow(
            fmt::format("SELECT (SELECT \"datetime\" FROM \"{0}\" WHERE \"datetime\" >= "
                        "'1900-01-01 00:00:00' ORDER BY \"datetime\" LIMIT 1), (SELECT "
                        "\"datetime\" FROM \"{0}\" WHERE \"datetime\" >= '1900-01-01 00:00:00' "
                        "ORDER BY \"datetime\" DESC LIMIT 1)",
                        table.name),
            {}, [&](const Row& row) {
                const int first = yearOf(row.text(0)), last = yearOf(row.text(1));
                if (first == 0 || last == 0) return;
                for (int year = first; year <= last; ++year) years.insert(year);
            });
    }
    if (db::hasLedger(database))
        for (const auto& run : db::importsOf(database))
            if (run.year >= 1900) years.insert(run.year);
    return {years.begin(), years.end()};
}

IndexReport collectIndex(QueryDatabase& database, std::vector<YearReport> alreadyRead) {
    IndexReport index;
    const auto years = yearsHeld(database);
    for (auto year = years.rbegin(); year != years.rend(); ++year) {
        const auto known = std::find_if(alreadyRead.begin(), alreadyRead.end(),
                                        [&](const YearReport& r) { return r.year == *year; });
        YearReport report =
            known != alreadyRead.end() ? std::move(*known) : collectYear(database, *year);
        // A year between two held ones may hold nothing: it has no place in the index.
        if (std::none_of(report.imported.begin(), report.imported.end(), [](bool b) { return b; }))
            continue;
        index.years.push_back(std::move(report));
    }
    return index;
}

}  // namespace vqrlog::report
