#include <string>
#include <string_view>

#include "platform/paths.h"

namespace vqrlog::platform {

char folderSeparator() {
    return '/';
}

bool isFolderSeparator(char c) {
    return c == '/';
}

std::string shellWord(std::string_view text) {
    constexpr std::string_view plain =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-+:,@%=";
    if (!text.empty() && text.find_first_not_of(plain) == std::string_view::npos)
        return std::string(text);
    // Nothing is special between single quotes; a quote itself ends them, follows escaped
    // and opens them again.
    std::string word = "'";
    for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

}  // namespace vqrlog::platform
