#include "run/update_plan.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "base/ascii_case.h"
#include "importers/line_reader.h"
#include "importers/log_bytes.h"
#include "importers/read_check.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace vqrlog {

namespace {

// The log's name, in lower case, as it was before it was compressed: a log compressed since
// the last run read it is the file that run read.
std::string fileName(const std::string& path) {
    std::string name =
        platform::utf8FromPath(platform::pathFromUtf8(uncompressedPath(path)).filename());
    for (char& c : name) c = asciiLower(c);
    return name;
}

// How to start over with the month, from the same database and log folder as this run. A
// re-import reads only what the folder holds now: what was rotated out of the file is lost.
std::string reimportHint(const UpdateRules& rules, const std::string& path) {
    return fmt::format(
        "Um den Monat neu zu importieren: vqrlog-import --remove --month {0} --year {1} {2}, "
        "danach vqrlog-import --month {0} --year {1} {3}\n"
        "Achtung: Zeilen, die aus {4} schon wegrotiert wurden, gehen mit dem neuen Import "
        "verloren, ausser die rotierte Datei wird vorher wieder in den Logordner gelegt.",
        rules.month, rules.year, rules.databaseOptions, rules.inputOptions,
        platform::utf8FromPath(platform::pathFromUtf8(path).filename()));
}

// What a log emptied or replaced since the last read (logrotate's copytruncate) no longer
// holds: whatever was written behind the bytes the ledger has, up to the rotation, and where
// to find it.
std::string goneBytes(const std::string& path, const db::LedgerFile& before) {
    const auto name = platform::utf8FromPath(platform::pathFromUtf8(path).filename());
    const std::string lines =
        before.lines ? fmt::format(" (Zeilen 1 bis {})", *before.lines) : std::string();
    const std::string from =
        before.lines ? fmt::format(" (ab Zeile {})", *before.lines + 1) : std::string();
    return fmt::format(
        "Gespeichert sind die ersten {} Bytes{} der alten Datei. Was danach, ab Byte {}{}, bis "
        "zum Rotieren in {} geschrieben wurde, steht nicht mehr in der Datei und fehlt in der "
        "Datenbank. Wenn logrotate eine Kopie behalten hat ({}.1 oder {}-JJJJMMTT, auch mit "
        ".gz), stehen die fehlenden Zeilen dort ab Byte {}{}.",
        before.size, lines, before.size, from, name, name, name, before.size, from);
}

// The bytes [0, end) of `path`, given to `digest`; the number of lines among them when
// `countLines` (a file an earlier version recorded without it).
std::int64_t hashStart(const std::string& path, const LogAccess& access, std::uint64_t end,
                       Sha256& digest, bool countLines) {
    auto opened = openLog(path, access);
    if (!opened) throw FileError(fmt::format("{}: cannot open: {}", path, std::strerror(ENOENT)));
    if (countLines) {
        LineReader reader(std::move(*opened), path, ReadSpan{0, end});
        reader.hashInto(&digest);
        std::string_view line;
        while (reader.next(line)) {
        }
        return reader.lineNumber();
    }
    LogBytes bytes(std::move(opened->file), path);
    std::vector<char> block(1 << 20);
    for (std::uint64_t left = end; left > 0;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        const std::size_t got = bytes.read(block.data(), want);
        if (got == 0) break;  // shorter than recorded: the hash tells
        digest.update(block.data(), got);
        left -= got;
    }
    return 0;
}

// The size of the log at `path`: a compressed log's is that of its decompressed bytes, which
// this reads through once (and so finds it cut off or corrupt before anything is stored).
std::uint64_t logSize(const std::string& path, const LogAccess& access, const SeenLog& seen) {
    if (!isCompressedLog(path)) return seen.size;
    auto opened = openLog(path, access);
    if (!opened) throw FileError(fmt::format("{}: cannot open: {}", path, std::strerror(ENOENT)));
    LogBytes bytes(std::move(opened->file), path);
    return decompressedSize(bytes);
}

// The checkpoint an update may go on from without hashing the bytes read before, when the
// ledger holds all the quick check needs (a run of an earlier version recorded none of it).
std::optional<Sha256Checkpoint> quickCheckable(const db::LedgerFile& before) {
    if (before.headSha256.empty() || before.tailSha256.empty() || !before.lines) return {};
    return checkpointFromText(before.sha256State);
}

}  // namespace

Result<UpdatePlan> planUpdate(const std::vector<db::LedgerFile>& earlier,
                              const std::vector<OfferedPath>& offers, const UpdateRules& rules) {
    // The last read of each file, by name: the month's names say which file is which, wherever
    // the log folder is now.
    std::map<std::string, const db::LedgerFile*> lastRead;
    for (const auto& file : earlier) lastRead[fileName(file.path)] = &file;

    UpdatePlan plan;
    std::map<std::string, bool> offered;
    for (const auto& offer : offers) {
        if (!offer.seen) continue;
        // Every read below must find the file the run's look found.
        const LogAccess access{rules.protectedFiles, offer.seen->identity};
        const std::uint64_t fileSize = logSize(offer.path, access, *offer.seen);
        // Nothing more is written to a compressed log: its last line is whole as it is.
        const bool compressed = isCompressedLog(offer.path);
        const DateTime modifiedAt = localDateTime(offer.seen->modified);
        const auto name = fileName(offer.path);
        offered[name] = true;
        PlannedRead read{offer.kind, offer.path, {}, nullptr};
        read.part.fileSize = static_cast<std::int64_t>(fileSize);
        read.part.expected = offer.seen->identity;

        const auto found = lastRead.find(name);
        if (found == lastRead.end()) {
            // Never seen before, so not known to have stopped changing.
            read.part.span.to =
                compressed ? fileSize : endOfLastCompleteLine(offer.path, 0, fileSize, access);
            if (*read.part.span.to < fileSize) plan.heldBack.push_back(offer.path);
            plan.reads.push_back(std::move(read));
            continue;
        }
        const db::LedgerFile& before = *found->second;
        const auto readTo = static_cast<std::uint64_t>(before.size);
        if (fileSize < static_cast<std::uint64_t>(before.fileSize) || fileSize < readTo)
            return fail(fmt::format(
                "ERROR: Die Datei {} ist kürzer als beim Import am {}: damals {} Bytes, jetzt {}. "
                "Sie wurde wohl rotiert oder ersetzt; von diesem Monat wurde nichts "
                "gespeichert.\n{}\n{}",
                offer.path, before.importFinished, before.fileSize, fileSize,
                goneBytes(offer.path, before), reimportHint(rules, offer.path)));
        // As the last update left it: no writer has touched it since, so a cut last line is
        // all there will be of that line.
        const bool asLeft =
            fileSize == static_cast<std::uint64_t>(before.seenSize.value_or(before.fileSize)) &&
            toStoredText(modifiedAt) ==
                (before.seenModified.empty() ? before.modified : before.seenModified);
        const bool cutLineHeld = readTo < fileSize;
        if (asLeft && !cutLineHeld && !rules.verify) {
            ++plan.unchanged;
            continue;
        }
        std::int64_t linesCounted = 0;
        if (const auto quick = rules.verify ? std::nullopt : quickCheckable(before)) {
            // The quick check in place of the whole hash: the windows as they were, and the
            // hash taken up where the last read stopped.
            const ReadCheck check = readCheck(offer.path, access, readTo);
            if (check.headSha256 == before.headSha256 && check.tailSha256 == before.tailSha256)
                read.hashed = resumedHash(*quick, check, readTo);
        } else {
            read.hashed = std::make_unique<Sha256>();
            linesCounted =
                hashStart(offer.path, access, readTo, *read.hashed, !before.lines.has_value());
        }
        if (!read.hashed || read.hashed->size() != readTo ||
            read.hashed->hexDigestSoFar() != before.sha256)
            return fail(fmt::format(
                "ERROR: Die ersten {} Bytes der Datei {} sind nicht mehr die, die am {} importiert "
                "wurden: die Datei wurde verändert oder ersetzt; von diesem Monat wurde nichts "
                "gespeichert.\n{}",
                readTo, offer.path, before.importFinished, reimportHint(rules, offer.path)));
        const std::uint64_t readEnd =
            asLeft || compressed ? fileSize
                                 : endOfLastCompleteLine(offer.path, readTo, fileSize, access);
        if (readEnd < fileSize) plan.heldBack.push_back(offer.path);
        if (readEnd == readTo) {
            if (asLeft)
                ++plan.unchanged;  // verified, and nothing behind what was read
            else
                plan.seen.push_back({before.importId, before.path,
                                     static_cast<std::int64_t>(fileSize), modifiedAt});
            continue;
        }
        read.part.span = {readTo, readEnd, before.lines.value_or(linesCounted),
                          partStartAt(offer.path, readTo, access)};
        read.part.hashed = read.hashed.get();
        plan.reads.push_back(std::move(read));
    }
    for (const auto& [name, file] : lastRead)
        if (!offered.contains(name)) plan.missing.push_back(file->path);
    return plan;
}

}  // namespace vqrlog
