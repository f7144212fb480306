#pragma once
// One log file an import read, as the import's ledger records it (proxy_import_file): what the
// importer learns while reading the file, and what the ledger keeps of it.

#include <cstdint>
#include <optional>
#include <string>

#include "base/datetime.h"
#include "base/log_kind.h"

namespace vqrlog::db {

struct FileRead {
    std::string path;
    LogKind kind = LogKind::PA;
    std::int64_t size = 0;          // bytes up to the end of what was read; the hash covers them
    DateTime modified;              // the file's modification time, local
    std::string sha256;             // lower-case hex
    std::int64_t rows = 0;          // rows it gave its kind's table
    std::int64_t rejects = 0;       // rows it gave the reject table
    std::optional<DateTime> first;  // earliest and latest date-time of those rows, the zero
    std::optional<DateTime> last;   // date-time (an unknown month name) aside
    std::int64_t readFrom = 0;      // the first byte read: `size` bytes less this were read now
    std::int64_t fileSize = 0;      // the file's size when it was looked at
    std::int64_t lines = 0;         // lines up to `size`
    std::string checkpoint;         // the hash's state to go on from (toText of Sha256Checkpoint)
    std::string headSha256;         // the quick check of the bytes up to `size` (importers/
    std::string tailSha256;         // read_check.h); "" for a compressed log, never checked so
    // A compressed log's own size, as the run found it when it looked; none for a plain one.
    // With the modification time it tells a later update that the log is as it was, without
    // decompressing it to learn its size.
    std::optional<std::int64_t> compressedSize;
    // Not stored: for a file logrotate rotated away from a log, the path of that log. The
    // ledger keeps one entry for a log and the files rotated from it that a run read: the
    // log's (or, when it is gone, the youngest rotated file's) own bytes, rows and rejects of
    // them all.
    std::string rotatedFrom;
};

}  // namespace vqrlog::db
