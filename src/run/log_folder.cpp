#include "run/log_folder.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "platform/files.h"
#include "platform/paths.h"

namespace vqrlog {

namespace fs = std::filesystem;

namespace {

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Why `path`, which is no folder and no regular file, or cannot be opened, is no log the run
// can read; empty when it can.
std::string whyUnreadable(const std::string& pathText) {
    const auto path = platform::pathFromUtf8(pathText);
    std::error_code ec;
    const auto linkStatus = fs::symlink_status(path, ec);
    const auto status = fs::status(path, ec);
    if (ec) {
        if (fs::is_symlink(linkStatus)) {
            std::error_code linkError;
            const auto target = fs::read_symlink(path, linkError);
            if (ec == std::errc::no_such_file_or_directory)
                return fmt::format("die symbolische Verknüpfung zeigt auf {}, das es nicht gibt",
                                   platform::utf8FromPath(target));
            return fmt::format("die symbolische Verknüpfung auf {} führt nicht zum Ziel ({})",
                               platform::utf8FromPath(target), ec.message());
        }
        return ec.message();
    }
    switch (status.type()) {
        case fs::file_type::regular:
            break;
        case fs::file_type::fifo:
            return "es ist eine benannte Pipe (FIFO), keine Datei";
        case fs::file_type::socket:
            return "es ist ein Socket, keine Datei";
        case fs::file_type::block:
        case fs::file_type::character:
            return "es ist ein Gerät, keine Datei";
        default:
            return "es ist keine gewöhnliche Datei";
    }
    const auto readable = platform::probeReadable(pathText);
    if (!readable) {
        if (readable.error().accessDenied) return "keine Berechtigung, sie zu lesen";
        return readable.error().reason;
    }
    return {};
}

}  // namespace

LogFolder::LogFolder(const std::string& folder) : m_folder(folder) {
    for (const auto& entry : fs::directory_iterator(platform::pathFromUtf8(folder))) {
        if (platform::isHiddenOrSystem(entry.path())) continue;
        const auto name = platform::utf8FromPath(entry.path().filename());
        std::error_code ec;
        const auto status = entry.status(ec);  // follows a symbolic link
        if (!ec && fs::is_directory(status)) continue;
        if (!ec && fs::is_regular_file(status)) ++m_ordinaryFiles;
        m_candidates[lowerCase(name)].push_back(name);
    }
    for (auto& [key, names] : m_candidates) std::sort(names.begin(), names.end());
}

Result<std::string> LogFolder::resolve(const std::string& name) const {
    const auto found = m_candidates.find(lowerCase(name));
    if (found == m_candidates.end()) return m_folder + name;
    const auto& names = found->second;
    if (names.size() > 1) {
        std::string listed;
        for (const auto& each : names) listed += (listed.empty() ? "" : ", ") + m_folder + each;
        return fail(fmt::format("ERROR: Mehrere Dateien passen auf {}: {}", name, listed));
    }
    const std::string path = m_folder + names.front();
    const std::string cause = whyUnreadable(path);
    if (!cause.empty())
        return fail(fmt::format("ERROR: Die Logdatei {} kann nicht gelesen werden: {}", path, cause));
    return path;
}

}  // namespace vqrlog
