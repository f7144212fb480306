/*
 * Keeps the record of one file's import and stores the lines that fit no layout. startFileRead
 * puts the counters' values into a db::FileRead before the first line is read, and finishFileRead
 * turns them into this file's own counts, so both must get the same record and counters.
 * RejectWriter works beside them, one per file.
 */
#include "importers/log_import_frame.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/text.h"
#include "importers/read_check.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace vqrlog {

namespace detail {

db::FileRead startFileRead(const std::string& path, LogKind kind, std::time_t modified,
                           std::uint64_t ownSize, const Counters& counters) {
    db::FileRead file;
    file.path = path;
    file.kind = kind;
    file.modified = localDateTime(modified);
    if (isCompressedLog(path)) file.compressedSize = static_cast<std::int64_t>(ownSize);
    // Until it is read, rows and rejects hold the counters as they stood before.
    file.rows = counters[kind];
    file.rejects = counters.rejected;
    return file;
}

void finishFileRead(db::FileRead& file, Sha256& digest, const LineReader& reader,
                    const FilePart& part, const LogAccess& access, const Counters& counters,
                    FileObserver& observer) {
    // The digest goes on from part.hashed when that is given, so this counts the bytes before the
    // part too: 4000 hashed earlier and 1000 read now give 5000.
    file.size = static_cast<std::int64_t>(digest.size());
    file.checkpoint = toText(digest.checkpoint());
    // A compressed log no longer grows, and its windows would cost decompressing it again.
    if (!isCompressedLog(file.path)) {
        const ReadCheck check = readCheck(file.path, access, digest.size());
        file.headSha256 = check.headSha256;
        file.tailSha256 = check.tailSha256;
    }
    file.readFrom = static_cast<std::int64_t>(part.span.from);
    file.rotatedFrom = part.rotatedFrom;
    // Without a size from the run's look, the bytes hashed so far stand in.
    file.fileSize = part.fileSize.value_or(file.size);
    // As the run found it when it looked, as fileSize: the two go together.
    if (file.compressedSize && part.compressedSize) file.compressedSize = part.compressedSize;
    file.lines = reader.lineNumber();
    file.sha256 = digest.hexDigest();
    // The counters run on across files: 1000 rows before this one and 1250 after it leave 250.
    file.rows = counters[file.kind] - file.rows;
    file.rejects = counters.rejected - file.rejects;
    observer.fileRead(file);
}

}  // namespace detail

RejectWriter::RejectWriter(db::Database& database, const std::string& file, LogKind kind)
    : m_database(database), m_file(platform::storedPath(file)), m_kind(kind) {}

void RejectWriter::write(std::int64_t lineNumber, std::string_view text, std::string_view reason) {
    // Opened once, with the first reject, and kept for the later ones.
    if (!m_recordset) m_recordset = m_database.OpenRecordset(db::rejectTable());
    m_recordset->AddNew();
    // Column positions are looked up while compiling, so a reject costs no search by name.
    constexpr auto column = [](std::string_view name) consteval {
        return db::columnIndex(db::rejectTable().columns, name);
    };
    m_recordset->Fields(column("file"), std::string_view(m_file));
    m_recordset->Fields(column("line"), static_cast<std::int32_t>(lineNumber));
    m_recordset->Fields(column("kind"), kindCode(m_kind));
    m_recordset->Fields(column("text"), text);
    m_recordset->Fields(column("reason"), reason);
    m_recordset->Update();
}

// A file without rejects opened no record set, so there is nothing to close.
void RejectWriter::close() {
    if (m_recordset) m_recordset->Close();
}

}  // namespace vqrlog
