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
// re-import reads only what the folder holds now: what was rotated out of the file is lost
// unless the rotated file lies in the folder under a name logrotate gives it.
std::string reimportHint(const UpdateRules& rules, const std::string& path) {
    return fmt::format(
        "Um den Monat neu zu importieren: vqrlog-import --remove --month {0} --year {1} {2}, "
        "danach vqrlog-import --month {0} --year {1} {3}\n"
        "Achtung: Zeilen, die aus {4} schon wegrotiert wurden, gehen mit dem neuen Import "
        "verloren, ausser die rotierte Datei liegt dabei im Logordner (als {4}.1 oder "
        "{4}-JJJJMMTT, auch mit .gz): sie wird dann vor {4} gelesen.",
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

// The bytes an earlier run read of a log, as the ledger records them, found at the start of
// the file `path` (the log itself, or a file rotated away from it): the hash of them, to go on
// from; null when the file holds other bytes, or fewer.
struct RecordedBytes {
    std::unique_ptr<Sha256> hashed;
    std::int64_t linesCounted = 0;  // when the ledger had no count of them
};

RecordedBytes recordedBytesIn(const std::string& path, const LogAccess& access,
                              std::uint64_t fileSize, const db::LedgerFile& before, bool verify) {
    const auto readTo = static_cast<std::uint64_t>(before.size);
    RecordedBytes found;
    if (fileSize < readTo) return found;
    if (const auto quick = verify ? std::nullopt : quickCheckable(before)) {
        // The quick check in place of the whole hash: the windows as they were, and the
        // hash taken up where the last read stopped.
        const ReadCheck check = readCheck(path, access, readTo);
        if (check.headSha256 == before.headSha256 && check.tailSha256 == before.tailSha256)
            found.hashed = resumedHash(*quick, check, readTo);
    } else {
        found.hashed = std::make_unique<Sha256>();
        found.linesCounted =
            hashStart(path, access, readTo, *found.hashed, !before.lines.has_value());
    }
    if (found.hashed &&
        (found.hashed->size() != readTo || found.hashed->hexDigestSoFar() != before.sha256))
        found.hashed.reset();
    return found;
}

// A read of `path`, as the run's look found it, from where `span` says.
PlannedRead readOf(LogKind kind, const ResolvedName& file, std::uint64_t fileSize, ReadSpan span) {
    PlannedRead read{kind, file.path, {}, nullptr};
    read.part.fileSize = static_cast<std::int64_t>(fileSize);
    if (isCompressedLog(file.path))
        read.part.compressedSize = static_cast<std::int64_t>(file.seen->size);
    read.part.expected = file.seen->identity;
    read.part.span = span;
    return read;
}

// A log's whole bytes to read now, but for a last line without its line end, which may still be
// being written (held back, and noted in `plan`).
PlannedRead newFileRead(LogKind kind, const ResolvedName& file, const LogAccess& access,
                        std::uint64_t fileSize, UpdatePlan& plan) {
    const std::uint64_t end = isCompressedLog(file.path)
                                  ? fileSize
                                  : endOfLastCompleteLine(file.path, 0, fileSize, access);
    if (end < fileSize) plan.heldBack.push_back(file.path);
    return readOf(kind, file, fileSize, {0, end});
}

// The reads of the files rotated away from `offer` from the one at `from` on, in their order,
// each to its end: logrotate renamed or copied them, and no one writes to them any more. The
// ledger counts them into the log's own read (FilePart::rotatedFrom).
void readRotated(const OfferedPath& offer, std::size_t from, const UpdateRules& rules,
                 UpdatePlan& plan) {
    for (std::size_t i = from; i < offer.rotated.size(); ++i) {
        const ResolvedName& file = offer.rotated[i];
        const LogAccess access{rules.protectedFiles, file.seen->identity};
        const std::uint64_t size = logSize(file.path, access, *file.seen);
        PlannedRead read = readOf(offer.kind, file, size, {0, size});
        read.part.rotatedFrom = offer.path;
        plan.reads.push_back(std::move(read));
    }
}

// The log the ledger knows as `before` was rotated (logrotate renamed it, or copied it and
// emptied it): one of the files rotated away from it holds the bytes read then, and perhaps
// more. Plans the reads of that file from where the last run stopped, of the files rotated
// after it, and of the log, anew, from its start; false when no file holds those bytes.
bool planRotated(const OfferedPath& offer, const db::LedgerFile& before, const UpdateRules& rules,
                 UpdatePlan& plan) {
    // The youngest first: the one rotated last is the likeliest.
    for (std::size_t i = offer.rotated.size(); i-- > 0;) {
        const ResolvedName& file = offer.rotated[i];
        const LogAccess access{rules.protectedFiles, file.seen->identity};
        const std::uint64_t size = logSize(file.path, access, *file.seen);
        RecordedBytes found = recordedBytesIn(file.path, access, size, before, rules.verify);
        if (!found.hashed) continue;
        const auto readTo = static_cast<std::uint64_t>(before.size);
        if (readTo < size) {
            PlannedRead rest = readOf(offer.kind, file, size,
                                      {readTo, size, before.lines.value_or(found.linesCounted),
                                       partStartAt(file.path, readTo, access)});
            rest.part.rotatedFrom = offer.path;
            rest.hashed = std::move(found.hashed);
            rest.part.hashed = rest.hashed.get();
            plan.reads.push_back(std::move(rest));
        }
        readRotated(offer, i + 1, rules, plan);
        if (offer.seen) {
            const LogAccess own{rules.protectedFiles, offer.seen->identity};
            const ResolvedName log{offer.path, offer.seen};
            plan.reads.push_back(
                newFileRead(offer.kind, log, own, logSize(offer.path, own, *offer.seen), plan));
        }
        return true;
    }
    return false;
}

// That no file rotated away from `offer` could stand in for it, as a line of a refusal; ""
// when there are none.
std::string noneRotatedHolds(const OfferedPath& offer) {
    if (offer.rotated.empty()) return "";
    std::string names;
    for (const auto& file : offer.rotated)
        names += (names.empty() ? "" : ", ") +
                 platform::utf8FromPath(platform::pathFromUtf8(file.path).filename());
    return fmt::format(
        "Keine der rotierten Dateien im Logordner ({}) beginnt mit den damals gelesenen "
        "Bytes.\n",
        names);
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
        const auto name = fileName(offer.path);
        const auto found = lastRead.find(name);
        if (found == lastRead.end()) {
            // Never seen before, so not known to have stopped changing; what was rotated
            // away from it before is its start.
            readRotated(offer, 0, rules, plan);
            if (offer.seen) {
                const LogAccess access{rules.protectedFiles, offer.seen->identity};
                plan.reads.push_back(newFileRead(offer.kind, {offer.path, offer.seen}, access,
                                                 logSize(offer.path, access, *offer.seen), plan));
            }
            continue;
        }
        const db::LedgerFile& before = *found->second;
        if (!offer.seen) {
            // Renamed by logrotate, and no new log begun yet; else gone, which is noted.
            if (planRotated(offer, before, rules, plan)) offered[name] = true;
            continue;
        }
        offered[name] = true;
        // Nothing more is written to a compressed log: its last line is whole as it is.
        const bool compressed = isCompressedLog(offer.path);
        const DateTime modifiedAt = localDateTime(offer.seen->modified);
        const auto readTo = static_cast<std::uint64_t>(before.size);
        // How the last run or update that looked at it found it.
        const auto sizeSeen = static_cast<std::uint64_t>(before.seenSize.value_or(before.fileSize));
        const bool timeAsSeen =
            toStoredText(modifiedAt) ==
            (before.seenModified.empty() ? before.modified : before.seenModified);
        const std::optional<std::int64_t> compressedSize =
            compressed ? std::optional(static_cast<std::int64_t>(offer.seen->size)) : std::nullopt;
        if (compressed && compressedSize == before.compressedSize && timeAsSeen &&
            readTo == sizeSeen && !rules.verify) {
            ++plan.unchanged;  // as it was, read to its end: not decompressed to learn its size
            continue;
        }
        // Every read below must find the file the run's look found.
        const LogAccess access{rules.protectedFiles, offer.seen->identity};
        const std::uint64_t fileSize = logSize(offer.path, access, *offer.seen);
        const bool shorter =
            fileSize < static_cast<std::uint64_t>(before.fileSize) || fileSize < readTo;
        // As the last update left it: no writer has touched it since, so a cut last line is
        // all there will be of that line.
        const bool asLeft = fileSize == sizeSeen && timeAsSeen;
        const bool cutLineHeld = readTo < fileSize;
        if (asLeft && !cutLineHeld && !rules.verify) {
            ++plan.unchanged;
            // Found compressed for the first time (compressed with its time kept): the next
            // update knows it by its own size.
            if (compressed && compressedSize != before.compressedSize)
                plan.seen.push_back({before.importId, before.path,
                                     static_cast<std::int64_t>(fileSize), modifiedAt,
                                     compressedSize});
            continue;
        }
        RecordedBytes held;
        if (!shorter) held = recordedBytesIn(offer.path, access, fileSize, before, rules.verify);
        if (!held.hashed) {
            // Rotated: renamed and begun anew, or copied and emptied (copytruncate).
            if (planRotated(offer, before, rules, plan)) continue;
            if (shorter)
                return fail(fmt::format(
                    "ERROR: Die Datei {} ist kürzer als beim Import am {}: damals {} Bytes, jetzt "
                    "{}. Sie wurde wohl rotiert oder ersetzt; von diesem Monat wurde nichts "
                    "gespeichert.\n{}\n{}{}",
                    offer.path, before.importFinished, before.fileSize, fileSize,
                    goneBytes(offer.path, before), noneRotatedHolds(offer),
                    reimportHint(rules, offer.path)));
            // Emptied and written anew past the old size: its first bytes tell.
            const bool begunAnew =
                !before.headSha256.empty() &&
                readCheck(offer.path, access, readTo).headSha256 != before.headSha256;
            return fail(fmt::format(
                "ERROR: Die ersten {} Bytes der Datei {} sind nicht mehr die, die am {} importiert "
                "wurden: die Datei wurde verändert oder ersetzt; von diesem Monat wurde nichts "
                "gespeichert.\n{}{}{}",
                readTo, offer.path, before.importFinished,
                begunAnew ? goneBytes(offer.path, before) + "\n" : "", noneRotatedHolds(offer),
                reimportHint(rules, offer.path)));
        }
        const std::uint64_t readEnd =
            asLeft || compressed ? fileSize
                                 : endOfLastCompleteLine(offer.path, readTo, fileSize, access);
        if (readEnd < fileSize) plan.heldBack.push_back(offer.path);
        if (readEnd == readTo) {
            if (asLeft)
                ++plan.unchanged;  // verified, and nothing behind what was read
            else
                plan.seen.push_back({before.importId, before.path,
                                     static_cast<std::int64_t>(fileSize), modifiedAt,
                                     compressedSize});
            continue;
        }
        PlannedRead read = readOf(offer.kind, {offer.path, offer.seen}, fileSize,
                                  {readTo, readEnd, before.lines.value_or(held.linesCounted),
                                   partStartAt(offer.path, readTo, access)});
        read.hashed = std::move(held.hashed);
        read.part.hashed = read.hashed.get();
        plan.reads.push_back(std::move(read));
    }
    for (const auto& [name, file] : lastRead)
        if (!offered.contains(name)) plan.missing.push_back(file->path);
    return plan;
}

}  // namespace vqrlog
