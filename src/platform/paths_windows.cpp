#include <string>
#include <string_view>

#include "platform/paths.h"

namespace vqrlog::platform {

char folderSeparator() {
    return '\\';
}

bool isFolderSeparator(char c) {
    return c == '\\' || c == '/';
}

std::string shellWord(std::string_view text) {
    // A Windows file name holds no double quote; cmd.exe takes anything else between them.
    if (!text.empty() && text.find_first_of(" \t&|<>^()%!\",;=") == std::string_view::npos)
        return std::string(text);
    // Built by appending: g++ 12 warns, wrongly, of overlapping copies (-Wrestrict) where
    // "\"" is put before a temporary string.
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    quoted += text;
    quoted += '"';
    return quoted;
}

}  // namespace vqrlog::platform
