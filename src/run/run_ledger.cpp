#include "run/run_ledger.h"

#include <fmt/format.h>

#include <ctime>

#include "base/calendar_month.h"
#include "importers/log_bytes.h"
#include "platform/account.h"
#include "platform/paths.h"

namespace vqrlog {

namespace {

std::string now() {
    return toStoredText(localDateTime(std::time(nullptr)));
}

// Adds the rows, rejects and date-times of `earlier`, read before `into` in the same run.
void countIn(db::FileRead& into, const db::FileRead& earlier) {
    into.rows += earlier.rows;
    into.rejects += earlier.rejects;
    if (earlier.first && (!into.first || *earlier.first < *into.first)) into.first = earlier.first;
    if (earlier.last && (!into.last || *into.last < *earlier.last)) into.last = earlier.last;
}

}  // namespace

std::string fileImportedBeforeMessage(const std::string& path, const db::ImportedFile& earlier) {
    return fmt::format(
        "ERROR: Die Datei {} wurde bereits mit dem Monat {} importiert.\n"
        "Damals gelesen als: {}",
        path, CalendarMonth{earlier.month, earlier.year}.text(), earlier.path);
}

RunLedger::RunLedger(db::Database& database, int month, int year) : m_database(database) {
    db::addLedger(m_database);
    m_entry.month = month;
    m_entry.year = year;
    m_entry.started = now();
    m_entry.program = platform::programName();
    m_entry.version = VQRLOG_VERSION;
    m_entry.login = platform::loginName();
}

bool RunLedger::holdsMonth() {
    return db::ledgerHoldsMonth(m_database, m_entry.month, m_entry.year);
}

void RunLedger::start(const Counters& before) {
    m_before = before;
    m_entry.id = db::nextImportId(m_database);
    m_database.stampRows(m_entry.id);
}

void RunLedger::fileRead(const db::FileRead& file) {
    // A read that gave no row holds nothing to import twice, and its bytes are those of many
    // other files: none at all, a byte-order mark (a day without errors), a UTF-16 log before
    // its first line end. A file read on from where an earlier run of the month stopped is
    // known to be that file. A compressed log is kept under the name it had before, so that
    // an update finds it whether it lies compressed or not.
    //
    // A file rotated away from a log is that log's past: the ledger keeps no entry of its own
    // for it (its name moves on with every rotation), but counts it into the log's.
    if (!file.rotatedFrom.empty()) {
        const auto log = platform::storedPath(uncompressedPath(file.rotatedFrom));
        db::FileRead carried = file;
        carried.path = log;
        // Its own size is no size of the log's.
        carried.compressedSize.reset();
        if (const auto before = m_rotated.find(log); before != m_rotated.end())
            countIn(carried, before->second);
        m_rotated[log] = std::move(carried);
        return;
    }
    if (file.rows + file.rejects > 0 && file.readFrom == 0) {
        if (const auto earlier = db::findImportedFile(m_database, file.sha256))
            throw FileImportedBefore(fileImportedBeforeMessage(file.path, *earlier));
    }
    db::FileRead& kept = m_files.emplace_back(file);
    kept.path = platform::storedPath(uncompressedPath(file.path));
    if (const auto rotated = m_rotated.find(kept.path); rotated != m_rotated.end()) {
        countIn(kept, rotated->second);
        m_rotated.erase(rotated);
    }
}

void RunLedger::finish(const Counters& after) {
    for (const auto& kind : kLogKinds)
        m_entry.rows[indexOf(kind.kind)] = after[kind.kind] - m_before[kind.kind];
    m_entry.rejected = after.rejected - m_before.rejected;
    // A log gone after its rotation: the youngest file rotated from it stands for it.
    for (auto& [log, rotated] : m_rotated) m_files.push_back(std::move(rotated));
    m_rotated.clear();
    m_entry.finished = now();
    db::recordImport(m_database, m_entry, m_files);
}

}  // namespace vqrlog
