#pragma once
// Names that the system compares without regard to case (section and key names of the settings
// file, log file names): ASCII letters only, the same on every system and in every locale.

#include <string_view>

namespace vqrlog {

constexpr char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

}  // namespace vqrlog
