#include "base/rotated_log_names.h"

#include <algorithm>

#include "base/ascii_case.h"

namespace vqrlog {

namespace {

constexpr std::string_view kGzip = ".gz";
// dateext's default "-%Y%m%d", and longer forms of it ("-%Y%m%d%H" for an hourly rotation).
constexpr std::size_t kDateDigits = 8;
// More digits than a rank holds, or than logrotate's count of rotations writes, are no rank.
constexpr std::size_t kMostDigits = 14;

bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::int64_t numberOf(std::string_view digits) {
    std::int64_t value = 0;
    for (const char c : digits) value = value * 10 + (c - '0');
    return value;
}

}  // namespace

std::optional<RotatedName> rotatedName(std::string_view fileName) {
    if (fileName.size() > kGzip.size() &&
        equalsIgnoringCase(fileName.substr(fileName.size() - kGzip.size()), kGzip))
        fileName.remove_suffix(kGzip.size());
    const auto mark = fileName.find_last_of(".-");
    if (mark == std::string_view::npos || mark == 0) return std::nullopt;
    const std::string_view digits = fileName.substr(mark + 1);
    if (!allDigits(digits) || digits.size() > kMostDigits) return std::nullopt;
    const std::string_view log = fileName.substr(0, mark);
    if (fileName[mark] == '.') {
        // ".0" is no rotation logrotate makes; a log name ending in digits ("x.1") has no
        // ".LOG" before them, which the callers' names always have.
        const std::int64_t number = numberOf(digits);
        if (number == 0) return std::nullopt;
        return RotatedName{log, -number};
    }
    if (digits.size() < kDateDigits) return std::nullopt;
    return RotatedName{log, numberOf(digits)};
}

}  // namespace vqrlog
