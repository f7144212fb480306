#include "run/run_ledger.h"

#include <errno.h>  // program_invocation_short_name
#include <fmt/format.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace vqrlog {

namespace {

// The account the program runs as; a cron job has no login session to ask.
std::string loginName() {
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name)
        return entry->pw_name;
    if (const char* user = std::getenv("USER"); user && *user) return user;
    return std::to_string(::geteuid());
}

std::string now() {
    return toStoredText(localDateTime(std::time(nullptr)));
}

}  // namespace

std::string monthText(int month, int year) {
    return fmt::format("{:02}/{}", month, year);
}

std::string fileImportedBeforeMessage(const std::string& path, const db::ImportedFile& earlier) {
    return fmt::format("ERROR: Die Datei {} wurde bereits mit dem Monat {} importiert.\n"
                       "Damals gelesen als: {}",
                       path, monthText(earlier.month, earlier.year), earlier.path);
}

RunLedger::RunLedger(db::Database& database, int month, int year) : m_database(database) {
    db::addLedger(m_database);
    m_entry.month = month;
    m_entry.year = year;
    m_entry.started = now();
    m_entry.program = program_invocation_short_name;
    m_entry.version = VQRLOG_VERSION;
    m_entry.login = loginName();
}

bool RunLedger::holdsMonth() {
    return db::ledgerHoldsMonth(m_database, m_entry.month, m_entry.year);
}

void RunLedger::start(const Counters& before) {
    m_before = before;
    m_entry.id = db::nextImportId(m_database);
    m_database.stampRows(m_entry.id);
}

void RunLedger::fileRead(const FileRead& file) {
    // Every empty file has the same hash, and holds nothing to import twice.
    if (file.size > 0) {
        if (const auto earlier = db::findImportedFile(m_database, file.sha256))
            throw FileImportedBefore(fileImportedBeforeMessage(file.path, *earlier));
    }
    // Absolute: the ledger outlives the working folder the import ran in.
    const auto path = std::filesystem::absolute(file.path).lexically_normal().string();
    m_files.push_back({path, file.kind, file.size, file.modified, file.sha256, file.rows,
                       file.rejects, file.first, file.last});
}

void RunLedger::finish(const Counters& after) {
    for (const auto& kind : kLogKinds)
        m_entry.rows[indexOf(kind.kind)] = after[kind.kind] - m_before[kind.kind];
    m_entry.rejected = after.rejected - m_before.rejected;
    m_entry.finished = now();
    db::recordImport(m_database, m_entry, m_files);
}

}  // namespace vqrlog
