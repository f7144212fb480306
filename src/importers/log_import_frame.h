#pragma once
// The frame every log importer shares: skip a path that names no ordinary file, open the file
// only where that is safe (platform::openLogFile), read it line by line, turn each line into one
// row of its kind's table (or, when the line does not fit the layout, one row of the reject table),
// and keep the counters.

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/log_kind.h"
#include "db/database.h"
#include "db/file_read.h"
#include "importers/conversions.h"
#include "importers/import_hooks.h"
#include "importers/line_reader.h"
#include "importers/parse_pipeline.h"
#include "importers/parsed_line.h"
#include "platform/files.h"

namespace vqrlog {

// The part of a log file an import reads: all of it, or what an earlier run left. `hashed`,
// when given, holds the hash of the bytes before the part, which reading it goes on with.
struct FilePart {
    ReadSpan span;
    Sha256* hashed = nullptr;
    std::optional<std::int64_t> fileSize;  // as the run saw it, when it looked
    // A compressed log's own size, when the run looked; none: the size it has when read.
    std::optional<std::int64_t> compressedSize;
    // The file the run found at the path when it looked: the read fails when it is gone or
    // another one. None: the path may name no file, which is then skipped.
    std::optional<platform::FileIdentity> expected;
    // Set for a file logrotate rotated away from a log ("PA_M_12.LOG.1"): that log's path. The
    // ledger counts what this part gives into the run's read of that log (db::FileRead).
    std::string rotatedFrom;
};

// Told of every file read to its end; may throw to fail the import.
class FileObserver {
  public:
    virtual ~FileObserver() = default;
    virtual void fileRead(const db::FileRead& file) = 0;
};

struct ImportContext {
    db::Database& database;
    Counters& counters;
    ImportHooks& hooks;
    DateOrder dateOrder = DateOrder::DayMonthYear;
    FileObserver* files = nullptr;  // when set, files are hashed while read and reported
    // The database's own files, which no log may be; none when null.
    const platform::ProtectedFiles* protectedFiles = nullptr;
};

namespace detail {
// The file's modification time (the system's) and its own size, when opened; the counters
// before it is read.
db::FileRead startFileRead(const std::string& path, LogKind kind, std::time_t modified,
                           std::uint64_t ownSize, const Counters& counters);
// Completes `file` from the digest, the reader and the counters after it was read, and
// reports it. `access` opens it once more for the quick check's windows.
void finishFileRead(db::FileRead& file, Sha256& digest, const LineReader& reader,
                    const FilePart& part, const LogAccess& access, const Counters& counters,
                    FileObserver& observer);
// Widens [first, last] by `value`, leaving out the zero date-time.
inline void widenSpan(db::FileRead& file, const DateTime& value) {
    if (value == DateTime::zero()) return;
    if (!file.first || value < *file.first) file.first = value;
    if (!file.last || *file.last < value) file.last = value;
}
}  // namespace detail

// Keeps a line that did not fit its layout in the reject table.
class RejectWriter {
  public:
    RejectWriter(db::Database& database, const std::string& file, LogKind kind);
    void write(std::int64_t lineNumber, std::string_view text, std::string_view reason);
    void close();

  private:
    db::Database& m_database;
    std::string m_file;  // platform::storedPath, as the ledger keeps it
    LogKind m_kind;
    std::unique_ptr<db::AppendRecordset> m_recordset;  // opened with the first reject
};

// Imports one file of the log kind `Format` describes. Throws FileError when an existing
// file may not or cannot be read to its end, or the expected one is gone, db::DatabaseError
// when a row cannot be stored.
template <typename Format>
void importLog(const std::string& datei, ImportContext& context, const FilePart& part = {}) {
    auto opened = openLog(datei, {context.protectedFiles, part.expected});
    if (!opened) return;
    const std::time_t modified = opened->modified;
    const std::uint64_t ownSize = opened->size;
    LineReader reader(std::move(*opened), datei, part.span);
    std::optional<Sha256> ownDigest;
    Sha256* digest = nullptr;
    std::optional<db::FileRead> file;
    if (context.files) {
        file = detail::startFileRead(datei, Format::kind, modified, ownSize, context.counters);
        digest = part.hashed ? part.hashed : &ownDigest.emplace();
        reader.hashInto(digest);
    }
    auto recordset = context.database.OpenRecordset(db::tableOf(Format::kind));
    RejectWriter rejects(context.database, datei, Format::kind);
    // Lines are read and parsed (and hashed) on a second thread; rows, rejects, messages and
    // counters follow here, in the file's order. The block ends with that thread, so the
    // digest is whole when the file is reported.
    {
        ParsePipeline<Format, LineReader> lines(reader, context.dateOrder);
        while (const auto* batch = lines.next()) {
            // The batch's rows come ready; they go to the record set in runs, each before
            // whatever the user may see next about the lines behind it.
            std::size_t row = 0;      // the next line's row in the batch's rows
            std::size_t written = 0;  // rows of the batch given to the record set
            for (const auto& line : batch->lines) {
                const auto& parsed = line.parsed;
                if (!parsed) {
                    rejects.write(line.number, line.text, parsed.error());
                    ++context.counters.rejected;
                    context.hooks.letEventsRun(context.counters);
                    continue;
                }
                if constexpr (requires { parsed->unknownMonth; }) {
                    if (parsed->unknownMonth) {
                        recordset->appendRows(*batch->rows, written, row - written);
                        written = row;
                        context.hooks.unknownMonth(datei, line.number);
                    }
                }
                if (file) detail::widenSpan(*file, parsed->datetime);
                ++row;
                countUp(context.counters[Format::kind], context.counters, context.hooks);
            }
            recordset->appendRows(*batch->rows, written, row - written);
        }
    }
    recordset->Close();
    rejects.close();
    if (file)
        detail::finishFileRead(*file, *digest, reader, part,
                               {context.protectedFiles, part.expected}, context.counters,
                               *context.files);
    countUp(context.counters.geleseneDateien, context.counters, context.hooks);
}

}  // namespace vqrlog
