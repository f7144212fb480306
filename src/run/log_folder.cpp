/*
 * Lists the log folder once, at construction, and answers later lookups from that listing, filed
 * under lower-case names so that case doesn't matter. A lookup opens the one file that matches and
 * returns its path with the identity, size and time of the opened file. Files that appear after
 * the listing are not found, and ones that vanish are reported as unreadable. Paths are the folder
 * and the name joined as they stand, so the folder must end in a separator.
 */
#include "run/log_folder.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "base/rotated_log_names.h"
#include "importers/log_bytes.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace vqrlog {

namespace fs = std::filesystem;

namespace {

std::string lowerCase(std::string text) {
    // Taking unsigned char matters: std::tolower is undefined for negative values, which UTF-8
    // bytes of umlauts can be as plain char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Why the entry at `path`, listed as no folder and no hidden file, answers as absent: a link
// that leads nowhere (to an archive that isn't mounted), or an entry gone since.
std::string whyAbsent(const std::string& pathText) {
    // Reading a link fails on an entry that is gone, while a dangling link still gives its target.
    std::error_code ec;
    const auto target = fs::read_symlink(platform::pathFromUtf8(pathText), ec);
    if (ec) return "die Datei ist verschwunden, seit der Import in den Logordner geschaut hat";
    return fmt::format("die symbolische Verknüpfung zeigt auf {}, das es nicht gibt",
                       platform::utf8FromPath(target));
}

}  // namespace

LogFolder::LogFolder(const std::string& folder, platform::ProtectedFiles protectedFiles)
    : m_folder(folder), m_protectedFiles(std::move(protectedFiles)) {
    for (const auto& entry : fs::directory_iterator(platform::pathFromUtf8(folder))) {
        if (platform::isHiddenOrSystem(entry.path())) continue;
        const auto name = platform::utf8FromPath(entry.path().filename());
        std::error_code ec;
        const auto status = entry.status(ec);  // follows a symbolic link
        // An entry whose status can't be read, such as a dangling link, stays a candidate, so that
        // resolve() reports it instead of taking it for missing.
        if (!ec && fs::is_directory(status)) continue;
        if (!ec && fs::is_regular_file(status)) ++m_ordinaryFiles;
        m_candidates[lowerCase(name)].push_back(name);
    }
    // Directory order is unspecified; sorting keeps the message about several matches the same
    // from run to run.
    for (auto& [key, names] : m_candidates) std::sort(names.begin(), names.end());
}

Result<ResolvedName> LogFolder::resolve(const std::string& name) const {
    const auto found = m_candidates.find(lowerCase(name));
    // No match is an answer, not a failure: the path comes back without a SeenLog.
    if (found == m_candidates.end()) return ResolvedName{m_folder + name, std::nullopt};
    const auto& names = found->second;
    // On a case-sensitive file system, "access.log" and "Access.log" share a key; neither is
    // preferred.
    if (names.size() > 1) {
        std::string listed;
        for (const auto& each : names) listed += (listed.empty() ? "" : ", ") + m_folder + each;
        return fail(fmt::format("ERROR: Mehrere Dateien passen auf {}: {}", name, listed));
    }
    const std::string path = m_folder + names.front();
    const auto opened = platform::openLogFile(path, m_protectedFiles);
    if (!opened) {
        const auto& refusal = opened.error();
        const std::string cause = refusal.absent ? whyAbsent(path) : refusal.reason;
        return fail(
            fmt::format("ERROR: Die Logdatei {} kann nicht gelesen werden: {}", path, cause));
    }
    return ResolvedName{path, SeenLog{opened->identity, opened->size, opened->modified}};
}

std::vector<std::string> LogFolder::rotatedNames(const std::string& name) const {
    const std::string log = lowerCase(name);
    std::vector<std::pair<std::int64_t, std::string>> ranked;
    // Every rotated name starts with the log's, and sorts right behind it.
    for (auto at = m_candidates.upper_bound(log);
         at != m_candidates.end() && at->first.starts_with(log); ++at) {
        const auto rotated = rotatedName(at->first);
        // A shared beginning alone doesn't make a name a rotation of this log.
        if (!rotated || rotated->log != log) continue;
        ranked.emplace_back(rotated->youngerRank, uncompressedPath(at->first));
    }
    std::sort(ranked.begin(), ranked.end());
    // Names that differ only until uncompressedPath() count once; unique() needs the sort to bring
    // them together.
    ranked.erase(std::unique(ranked.begin(), ranked.end()), ranked.end());
    std::vector<std::string> names;
    for (auto& [rank, each] : ranked) names.push_back(std::move(each));
    return names;
}

}  // namespace vqrlog
