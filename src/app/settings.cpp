#include "app/settings.h"

#include <fstream>
#include <string>

#include "base/ascii_case.h"
#include "base/text.h"

namespace vqrlog {

namespace {

constexpr std::size_t kMaxValueChars = 255;

bool sameName(std::string_view a, std::string_view b) {
    return equalsIgnoringCase(a, b);
}

std::string_view trimWhite(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A value in matching quotes loses them, as the profile functions of the system the
// settings file comes from do.
std::string_view unquoted(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

// Written by hand: Debian's INI library cuts lines at 200 characters and strips ";" comments
// from values, while a path here may hold 255 characters and a ";".
Settings readSettings(const std::filesystem::path& file) {
    Settings settings;
    bool haveAccessDB = false;
    bool haveLogpath = false;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    bool inSection = false;
    bool firstLine = true;
    while (std::getline(in, line)) {
        std::string_view text = line;
        if (firstLine && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
        firstLine = false;
        text = trimWhite(text);
        if (text.empty() || text.front() == ';') continue;
        if (text.front() == '[') {
            const auto close = text.find(']');
            inSection = close != std::string_view::npos &&
                        sameName(trimWhite(text.substr(1, close - 1)), "VQRLOG");
            continue;
        }
        const auto equals = text.find('=');
        if (!inSection || equals == std::string_view::npos) continue;
        const auto key = trimWhite(text.substr(0, equals));
        const auto value = firstChars(unquoted(trimWhite(text.substr(equals + 1))), kMaxValueChars);
        if (!haveAccessDB && sameName(key, "AccessDB")) {
            settings.accessDB = value;
            haveAccessDB = true;
        } else if (!haveLogpath && sameName(key, "Logpath")) {
            settings.logpath = value;
            haveLogpath = true;
        }
    }
    return settings;
}

}  // namespace vqrlog
