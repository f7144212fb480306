#pragma once
// What an update reads of each of a month's log files: a file no run of the month read is read
// whole; one read before is skipped when its size and modification time say it is unchanged,
// and otherwise read from where the last run stopped, once the bytes read then are found to
// hash as they did. A file that shrank or whose earlier bytes changed fails the update before
// anything is stored: its rows in the database no longer match it. While the month runs, a
// last line without a line end is being written: it is left for the next update.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

struct UpdatePlan {
    std::vector<PlannedRead> reads;    // in the order offered
    std::vector<std::string> missing;  // files the month's runs read that are gone now
    int unchanged = 0;                 // files skipped as they were
};

struct OfferedPath {
    LogKind kind;
    std::string path;
    std::optional<SeenLog> seen;  // none: no log of the month answers the name
};

struct UpdateRules {
    bool verify = false;           // hash unchanged files too
    bool holdBackCutLine = false;  // the month is running
    int month = 0;
    int year = 0;
    const platform::ProtectedFiles* protectedFiles = nullptr;  // no log may be one of them
};

// `earlier`: the files the month's runs read, oldest run first (db::filesOfMonth). Fails with
// the message for the user.
Result<UpdatePlan> planUpdate(const std::vector<db::LedgerFile>& earlier,
                              const std::vector<OfferedPath>& offers, const UpdateRules& rules);

}  // namespace vqrlog
