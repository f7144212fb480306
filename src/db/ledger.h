#pragma once
// The import ledger: what each import run stored (proxy_import) and from which files
// (proxy_import_file). Every row a run stores carries the run's id in import_id, so a month
// can be taken out exactly, rows dated outside it and rejects included. The statements run in
// the caller's transaction; an import writes the ledger in its own, so a failed or cancelled
// run leaves no entry.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/datetime.h"
#include "base/log_kind.h"
#include "db/database.h"
#include "db/file_read.h"

namespace vqrlog::db {

// One import run as the ledger keeps it. Date-times in the stored form.
struct ImportEntry {
    std::int64_t id = 0;
    int month = 0;
    int year = 0;
    std::string started;
    std::string finished;
    std::string program;
    std::string version;
    std::string login;
    std::array<std::int64_t, kLogKindCount> rows{};  // by indexOf(kind)
    std::int64_t rejected = 0;
    std::int64_t files = 0;  // files the run read; only read back, never written
};

// A file a run read, as read back: the same row as the run's FileRead, in the stored form
// (date-times "YYYY-MM-DD HH:MM:SS", "" for NULL; the kind's code), so that what is shown and
// compared is what the ledger holds, whoever wrote it; and what only the ledger knows of it.
struct LedgerFile {
    std::string path;
    std::string kind;
    std::int64_t size = 0;
    std::string modified;
    std::string sha256;
    std::int64_t rows = 0;
    std::int64_t rejects = 0;
    std::string firstDateTime;
    std::string lastDateTime;
    std::int64_t readFrom = 0;
    std::int64_t fileSize = 0;
    std::optional<std::int64_t> lines;  // unknown for a file read before the ledger kept it
    // How a later update found the file when all it brought was a longer cut last line, which
    // no run records: the file's size and modification time, as the update that last looked
    // at it saw them, are these when set and fileSize and modified otherwise.
    std::optional<std::int64_t> seenSize;
    std::string seenModified;  // "" when not set
    std::string sha256State;   // as FileRead's checkpoint, headSha256 and tailSha256; "" when
                               // not known
    std::string headSha256;
    std::string tailSha256;
    // A compressed log's own size when it was found as fileSize and modified (or seenSize and
    // seenModified, when set) say; none when it was a plain file then, or not known.
    std::optional<std::int64_t> compressedSize;
    std::int64_t importId = 0;
    std::string importFinished;  // when the run that read it committed
};

// A file the ledger holds, and the month of the run that read it.
struct ImportedFile {
    std::string path;
    int month = 0;
    int year = 0;
};

// A month whose access rows carry no run: stored by a version before the ledger.
struct MonthBeforeLedger {
    int month = 0;
    int year = 0;
    std::int64_t accessRows = 0;
};

// True when the database holds the ledger's tables.
bool hasLedger(StatementRunner& database);

// True when the database holds an index of that name.
bool hasIndex(StatementRunner& database, std::string_view index);
// Gives a database made before the ledger its tables and the import_id column of the import
// tables that lack it, a ledger made before a log kind was known its count of that kind, and
// an import table made before its index (tables.h) that index; adds columns without a default,
// so no row is rewritten. Does nothing to a database that has them all. Meant for the import's
// transaction.
void addLedger(Database& database);

// The id for a new run: the write lock the caller holds keeps it to this run.
std::int64_t nextImportId(Database& database);
bool ledgerHoldsMonth(Database& database, int month, int year);
// The first file with this hash the ledger holds, if any.
std::optional<ImportedFile> findImportedFile(Database& database, std::string_view sha256);
void recordImport(Database& database, const ImportEntry& entry, std::span<const FileRead> files);

// The runs of the ledger, oldest month first; of one month only when `month` and `year` are
// given.
std::vector<ImportEntry> importsOf(StatementRunner& database, std::optional<int> month = {},
                                   std::optional<int> year = {});
// Months with access rows that carry no run, oldest first (rows of the zero date-time aside).
// Works on a database without the ledger, and changes nothing.
std::vector<MonthBeforeLedger> monthsBeforeLedger(StatementRunner& database);

// The files the run `importId` read, in no particular order.
std::vector<LedgerFile> filesOf(StatementRunner& database, std::int64_t importId);
// The files the runs of a month read, oldest run first: a file read by several runs (a log
// that grew between them) once per run.
std::vector<LedgerFile> filesOfMonth(StatementRunner& database, int month, int year);

// Notes on the file `path` of the run `importId` how an update found it (see LedgerFile):
// `compressedSize` when it lay compressed.
void recordSeen(Database& database, std::int64_t importId, std::string_view path, std::int64_t size,
                const DateTime& modified, std::optional<std::int64_t> compressedSize = {});

// Deletes every row the run stored, in all tables, and its ledger entry.
void removeImport(Database& database, std::int64_t importId);
// The same for each of the runs `importIds`. Reads of each kind's table only the rows dated
// where the ledger's files of those runs say their rows lie, and those of the zero date-time,
// so that what it costs follows the rows it removes, not the rows the database holds; reads
// the reject table whole.
void removeImports(Database& database, std::span<const std::int64_t> importIds);

}  // namespace vqrlog::db
