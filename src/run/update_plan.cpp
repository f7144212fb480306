#include "run/update_plan.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "base/ascii_case.h"
#include "importers/line_reader.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace vqrlog {

namespace {

std::string fileName(const std::string& path) {
    std::string name = platform::utf8FromPath(platform::pathFromUtf8(path).filename());
    for (char& c : name) c = asciiLower(c);
    return name;
}

std::string reimportHint(const UpdateRules& rules) {
    return fmt::format(
        "Um den Monat neu zu importieren: vqrlog-import --remove --month {0} --year {1}, danach "
        "vqrlog-import --month {0} --year {1}.",
        rules.month, rules.year);
}

// The bytes [0, end) of `path`, given to `digest`; the number of lines among them when
// `countLines` (a file an earlier version recorded without it).
std::int64_t hashStart(const std::string& path, const LogAccess& access, std::uint64_t end,
                       Sha256& digest, bool countLines) {
    auto opened = openLog(path, access);
    if (!opened) throw FileError(fmt::format("{}: cannot open: {}", path, std::strerror(ENOENT)));
    if (countLines) {
        LineReader reader(std::move(*opened), path, ReadSpan{0, end, 0, false});
        reader.hashInto(&digest);
        std::string_view line;
        while (reader.next(line)) {
        }
        return reader.lineNumber();
    }
    std::FILE* file = opened->file.get();
    std::vector<char> block(1 << 20);
    for (std::uint64_t left = end; left > 0;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        const std::size_t got = std::fread(block.data(), 1, want, file);
        if (got == 0) break;  // shorter than recorded: the hash tells
        digest.update(block.data(), got);
        left -= got;
    }
    return 0;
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
        const std::uint64_t fileSize = offer.seen->size;
        const auto name = fileName(offer.path);
        offered[name] = true;
        PlannedRead read{offer.kind, offer.path, {}, nullptr};
        read.part.fileSize = static_cast<std::int64_t>(fileSize);
        read.part.expected = offer.seen->identity;

        const auto found = lastRead.find(name);
        if (found == lastRead.end()) {
            read.part.span.to = rules.holdBackCutLine
                                    ? endOfLastCompleteLine(offer.path, 0, fileSize, access)
                                    : fileSize;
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
                offer.path, before.importFinished, before.fileSize, fileSize, reimportHint(rules)));
        const bool looksUnchanged =
            fileSize == static_cast<std::uint64_t>(before.fileSize) &&
            toStoredText(localDateTime(offer.seen->modified)) == before.modified;
        // A line held back while the month ran is stored once the month is over.
        const bool lineHeldBack = readTo < fileSize;
        if (looksUnchanged && !rules.verify && (!lineHeldBack || rules.holdBackCutLine)) {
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
                readTo, offer.path, before.importFinished, reimportHint(rules)));
        read.part.span.from = readTo;
        read.part.span.to = rules.holdBackCutLine
                                ? endOfLastCompleteLine(offer.path, readTo, fileSize, access)
                                : fileSize;
        read.part.span.linesBefore = before.lines.value_or(linesCounted);
        read.part.span.afterCr = lineBeforeEndsWithCr(offer.path, readTo, access);
        read.part.hashed = read.hashed.get();
        if (looksUnchanged && read.part.span.to == readTo) {
            ++plan.unchanged;  // verified, and nothing behind what was read
            continue;
        }
        plan.reads.push_back(std::move(read));
    }
    for (const auto& [name, file] : lastRead)
        if (!offered.contains(name)) plan.missing.push_back(file->path);
    return plan;
}

}  // namespace vqrlog
