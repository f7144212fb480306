#include "run/update_plan.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "base/ascii_case.h"
#include "importers/line_reader.h"
#include "importers/log_bytes.h"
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
                "gespeichert.\n{}",
                offer.path, before.importFinished, before.fileSize, fileSize,
                reimportHint(rules, offer.path)));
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
        read.hashed = std::make_unique<Sha256>();
        const std::int64_t linesCounted =
            hashStart(offer.path, access, readTo, *read.hashed, !before.lines.has_value());
        if (read.hashed->size() != readTo || read.hashed->hexDigestSoFar() != before.sha256)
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
