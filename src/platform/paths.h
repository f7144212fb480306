#pragma once
// Paths are UTF-8 text inside the program and go to the file system as such. On Windows a
// std::filesystem::path made from a std::string reads it in the ANSI code page, not as UTF-8,
// so every path is made and read back through these two.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/text.h"

namespace vqrlog::platform {

inline std::filesystem::path pathFromUtf8(std::string_view text) {
    return std::filesystem::path(
        std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

inline std::string utf8FromPath(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A log's path as the database keeps it: absolute and normalised, because the ledger and
// the reject table outlive the working folder the import ran in, and as text (pathAsText),
// because a folder's name need not be UTF-8. Both tables hold this one spelling of a file.
inline std::string storedPath(const std::string& path) {
    std::error_code ec;
    auto full = std::filesystem::absolute(pathFromUtf8(path), ec);
    if (ec) full = pathFromUtf8(path);  // the working folder is gone: as given, then
    return pathAsText(utf8FromPath(full.lexically_normal()));
}

// The separator that closes a folder's text and joins a file name to it: "\" on Windows,
// "/" elsewhere.
char folderSeparator();

// True for the system's separator, and for "/" also on Windows, where a user may type it.
bool isFolderSeparator(char c);

// `text` as one word of the system's command shell, quoted when it needs to be, so that a
// command shown to the user can be pasted as it is.
std::string shellWord(std::string_view text);

}  // namespace vqrlog::platform
