#include "db/ledger_month.h"

#include <algorithm>
#include <map>
#include <span>
#include <utility>

namespace vqrlog::db {

namespace {

// The earlier and the later of two date-times in the stored form, which sorts as text; ""
// stands for none.
std::string earlier(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return std::min(a, b);
}

std::string later(const std::string& a, const std::string& b) {
    return std::max(a, b);
}

// `runs`: the month's runs, oldest first; `reads`: the files they read, oldest run first.
LedgerMonth foldRuns(std::span<const ImportEntry> runs, std::vector<LedgerFile> reads) {
    LedgerMonth month;
    month.month = runs.front().month;
    month.year = runs.front().year;
    month.runs = static_cast<std::int64_t>(runs.size());
    month.firstStarted = runs.front().started;
    for (const auto& run : runs) {
        for (std::size_t kind = 0; kind < kLogKindCount; ++kind) month.rows[kind] += run.rows[kind];
        month.rejected += run.rejected;
    }
    const ImportEntry& last = runs.back();
    month.lastFinished = last.finished;
    month.login = last.login;
    month.program = last.program;
    month.version = last.version;

    // A file that grew between runs was read in parts, one per run: the latest says what the
    // file is now, the rows of all of them are what the month holds of it.
    std::map<std::string, LedgerFile> byPath;
    for (auto& read : reads) {
        const auto [at, isNew] = byPath.try_emplace(read.path, read);
        if (isNew) continue;
        LedgerFile& file = at->second;
        read.rows += file.rows;
        read.rejects += file.rejects;
        read.readFrom = std::min(read.readFrom, file.readFrom);
        read.firstDateTime = earlier(read.firstDateTime, file.firstDateTime);
        read.lastDateTime = later(read.lastDateTime, file.lastDateTime);
        file = std::move(read);
    }
    for (auto& [path, file] : byPath) month.files.push_back(std::move(file));
    return month;
}

}  // namespace

std::vector<LedgerMonth> ledgerMonths(StatementRunner& database) {
    std::vector<LedgerMonth> months;
    if (!hasLedger(database)) return months;
    const auto runs = importsOf(database);  // by month, then oldest first
    for (auto first = runs.begin(); first != runs.end();) {
        auto end = first;
        while (end != runs.end() && end->month == first->month && end->year == first->year) ++end;
        months.push_back(
            foldRuns(std::span(first, end), filesOfMonth(database, first->month, first->year)));
        first = end;
    }
    return months;
}

std::optional<LedgerMonth> ledgerMonth(StatementRunner& database, int month, int year) {
    if (!hasLedger(database)) return std::nullopt;
    const auto runs = importsOf(database, month, year);
    if (runs.empty()) return std::nullopt;
    return foldRuns(runs, filesOfMonth(database, month, year));
}

}  // namespace vqrlog::db
