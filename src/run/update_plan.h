#pragma once
// What an update reads of each of a month's log files: a file no run of the month read is read
// whole; one read before is skipped when its size and modification time say it is unchanged,
// and otherwise read from where the last run stopped, once the bytes read then are found to
// hash as they did. A file that shrank or whose earlier bytes changed fails the update before
// anything is stored: its rows in the database no longer match it.
//
// Those bytes are not hashed again: the ledger keeps the hash's state where the last read
// stopped and the quick check of importers/read_check.h, and an update checks the windows and
// goes on hashing from there. Only with `verify` (the package's month-end run) are they all
// hashed again, which finds a change the windows miss; so does an entry of an earlier
// version, which holds no state.
//
// A last line without a line end may be half written (a log being copied into the folder, a
// writer in the middle of a line), whatever the month: it is held back, and read once an
// update finds the file as the last update left it, same size and modification time.
//
// A log compressed since (logrotate's "PA041214.LOG.gz") is the log that was read: its
// decompressed bytes are checked and read on from where the last run stopped, so the lines
// written between that run and the compression are read too. Its last line is whole as it is.
// Its size is that of its decompressed bytes, which takes reading them all: so the ledger
// keeps a compressed log's own size beside it, and a compressed log whose own size and
// modification time are those the last run or update found, read to its end, is skipped
// without being decompressed, as a plain log of the same size and time is.
//
// A log logrotate rotated is read on where it went. Renamed ("PA_M_12.LOG.1",
// "PA_M_12.LOG-20261215", compressed or not) and begun anew, or copied to such a name and
// emptied (copytruncate): when the log is shorter than what was read, its first bytes changed,
// or it is gone, and a file rotated away from it holds the bytes read (checked as the log's
// would be), the update reads that file from where the last run stopped, every file rotated
// after it whole, and the log anew from its start. The ledger knows all of them as the log
// (db::FileRead::rotatedFrom): its entry of this run describes the log's own bytes from its
// start, so the next update goes on with the log as with any, and --verify hashes it whole.
// A rotated file is read to its end once: it must no longer be written to (logrotate's
// postrotate tells the writer to reopen the log). No file holding those bytes: the update
// fails, saying which bytes are gone and where logrotate's copy keeps them.
//
// A log the month's runs have not read is read with every file rotated away from it, oldest
// first, as a plain import reads them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "base/log_kind.h"
#include "base/result.h"
#include "base/sha256.h"
#include "db/ledger.h"
#include "importers/log_import_frame.h"
#include "platform/files.h"
#include "run/log_folder.h"

namespace vqrlog {

struct PlannedRead {
    LogKind kind = LogKind::PA;
    std::string path;
    FilePart part;                   // part.hashed points into `hashed`
    std::unique_ptr<Sha256> hashed;  // the hash of the bytes before the part, when it has any
};

// A file whose news is only a longer cut last line, or a compressed log found as it was: nothing
// to read, but the next update must know how this one found it (db::recordSeen).
struct SeenFile {
    std::int64_t importId = 0;  // the last run that read it
    std::string ledgerPath;     // the path that run recorded
    std::int64_t size = 0;
    DateTime modified;
    std::optional<std::int64_t> compressedSize;  // its own size, when it lies compressed
};

struct UpdatePlan {
    std::vector<PlannedRead> reads;     // in the order offered
    std::vector<SeenFile> seen;         // files with a longer cut last line and nothing else new
    std::vector<std::string> heldBack;  // files whose cut last line is left for a later update
    std::vector<std::string> missing;   // files the month's runs read that are gone now
    int unchanged = 0;                  // files skipped as they were
};

struct OfferedPath {
    LogKind kind;
    std::string path;
    std::optional<SeenLog> seen;  // none: no log of the month answers the name
    // The files logrotate rotated away from it that the folder holds, oldest first, each seen.
    std::vector<ResolvedName> rotated;
};

struct UpdateRules {
    bool verify = false;  // hash unchanged files too, and every file's bytes read before whole
    int month = 0;
    int year = 0;
    const platform::ProtectedFiles* protectedFiles = nullptr;  // no log may be one of them
    // How the advice to import the month again names the database (with --remove) and the
    // database and log folder (with the import): command-line options, ready to paste.
    std::string databaseOptions;
    std::string inputOptions;
};

// `earlier`: the files the month's runs read, oldest run first (db::filesOfMonth). Fails with
// the message for the user.
Result<UpdatePlan> planUpdate(const std::vector<db::LedgerFile>& earlier,
                              const std::vector<OfferedPath>& offers, const UpdateRules& rules);

}  // namespace vqrlog
