#include "db/location.h"

#include <array>

#include "base/ascii_case.h"
#include "base/text.h"

namespace vqrlog::db {

namespace {

constexpr std::array<std::string_view, 2> kSchemes = {"postgresql://", "postgres://"};

bool isWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isSettingSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// libpq reads a text that starts with a word and "=" (white space allowed around them) as
// settings; so does this program, so that "password=..." is never taken for a file's name.
bool startsWithSetting(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && isSettingSpace(text[start])) ++start;
    std::size_t end = start;
    while (end < text.size() && isWordCharacter(text[end])) ++end;
    if (end == start) return false;
    while (end < text.size() && isSettingSpace(text[end])) ++end;
    return end < text.size() && text[end] == '=';
}

}  // namespace

DatabaseLocation readLocation(std::string_view given) {
    const std::string_view text = trimBlanks(given);
    for (const std::string_view scheme : kSchemes) {
        if (equalsIgnoringCase(text.substr(0, scheme.size()), scheme))
            return {true, std::string(scheme) + std::string(text.substr(scheme.size()))};
    }
    return {startsWithSetting(text), std::string(text)};
}

}  // namespace vqrlog::db
