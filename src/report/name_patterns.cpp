#include "report/name_patterns.h"

#include <fmt/format.h>

namespace vqrlog::report {

namespace {

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The bytes of the character at the start of `text`: a UTF-8 lead byte and its continuation
// bytes, or a single byte of anything else.
std::size_t characterBytes(std::string_view text) {
    std::size_t bytes = 1;
    while (bytes < text.size() && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) ++bytes;
    return bytes;
}

std::string_view withoutBlanksAround(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

bool matchesPattern(std::string_view pattern, std::string_view name) {
    // The classic backtracking match: only the last "*" seen needs to be tried again, one
    // character further each time, so the cost stays within pattern × name.
    std::size_t p = 0, n = 0;
    std::size_t starAt = std::string_view::npos, resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            n += characterBytes(name.substr(n));
        } else if (p < pattern.size() && lowerAscii(pattern[p]) == lowerAscii(name[n])) {
            ++p;
            ++n;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            resumeAt += characterBytes(name.substr(resumeAt));
            n = resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

Result<NamePatterns> NamePatterns::parse(std::string_view text) {
    NamePatterns list;
    if (withoutBlanksAround(text).empty()) return list;
    while (true) {
        const auto comma = text.find(',');
        const auto pattern = withoutBlanksAround(text.substr(0, comma));
        if (pattern.empty())
            return fail(
                "ein Muster ist leer (zwei Kommas hintereinander oder ein Komma am Anfang oder "
                "Ende)");
        list.m_patterns.emplace_back(pattern);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return list;
}

bool NamePatterns::matches(std::string_view name) const {
    if (name.empty()) return false;
    for (const auto& pattern : m_patterns)
        if (matchesPattern(pattern, name)) return true;
    return false;
}

}  // namespace vqrlog::report
