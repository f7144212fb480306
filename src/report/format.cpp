#include "report/format.h"

#include <fmt/format.h>

#include <array>

namespace vqrlog::report {

namespace {

// Appends `value` with a ' between each three digits, "1'234'567". A page shows thousands of
// figures: this costs no allocation of its own.
void appendSwissNumber(std::string& out, std::int64_t value) {
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const fmt::format_int digits(magnitude);
    const std::string_view text(digits.data(), digits.size());
    if (value < 0) out += '-';
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i > 0 && (text.size() - i) % 3 == 0) out += '\'';
        out += text[i];
    }
}

// value / unit to one decimal place, rounded half up.
void appendTenths(std::string& out, std::int64_t value, std::int64_t unit) {
    const std::int64_t rounded = (value * 10 + unit / 2) / unit;
    appendSwissNumber(out, rounded / 10);
    out += '.';
    out += static_cast<char>('0' + rounded % 10);
}

}  // namespace

std::string swissNumber(std::int64_t value) {
    std::string out;
    appendSwissNumber(out, value);
    return out;
}

std::string bytesText(std::int64_t bytes) {
    constexpr std::array<const char*, 4> kUnits = {"KB", "MB", "GB", "TB"};
    if (bytes < 1000) return swissNumber(bytes) + " B";
    std::int64_t unit = 1024;
    std::size_t index = 0;
    // A figure of 1'000 or more (after rounding) moves up a unit, so that 1'019.9 MB shows
    // as "1.0 GB" like the figures of a GB and more beside it; only TB, the largest, groups.
    while (index + 1 < kUnits.size() && (bytes * 10 + unit / 2) / unit >= 10000) {
        unit *= 1024;
        ++index;
    }
    std::string out;
    appendTenths(out, bytes, unit);
    out += ' ';
    out += kUnits[index];
    return out;
}

namespace {

// part of whole in tenths of a percent, rounded half up; whole > 0.
std::int64_t perMille(std::int64_t part, std::int64_t whole) {
    return (part * 1000 + whole / 2) / whole;
}

// A signed number of tenths, "+12.3", "−4.0", "±0.0".
std::string signedTenths(std::int64_t tenths) {
    const char* sign = tenths > 0 ? "+" : tenths < 0 ? "−" : "±";
    const std::int64_t magnitude = tenths < 0 ? -tenths : tenths;
    return fmt::format("{}{}.{}", sign, swissNumber(magnitude / 10), magnitude % 10);
}

}  // namespace

std::string percentText(std::int64_t part, std::int64_t whole) {
    if (whole <= 0) return "–";
    const std::int64_t shown = perMille(part, whole);
    return fmt::format("{}.{} %", shown / 10, shown % 10);
}

std::string changeText(std::int64_t now, std::int64_t before) {
    if (before <= 0) return now > 0 ? "neu" : "";
    const std::int64_t difference = now - before;
    const std::int64_t tenths = perMille(difference < 0 ? -difference : difference, before);
    return signedTenths(difference < 0 ? -tenths : tenths) + " %";
}

std::string shareChangeText(std::int64_t partNow, std::int64_t wholeNow, std::int64_t partBefore,
                            std::int64_t wholeBefore) {
    if (wholeNow <= 0 || wholeBefore <= 0) return "";
    return signedTenths(perMille(partNow, wholeNow) - perMille(partBefore, wholeBefore)) +
           " %-Punkte";
}

namespace {
// A control character other than HTML's white space (tab, LF, FF, CR), which HTML counts as a
// parse error: C0, DEL, and C1 (U+0080 to U+009F, "\xC2\x80" to "\xC2\x9F" in UTF-8), which
// the Windows-1252 reading gives for 0x81, 0x8D, 0x8F, 0x90 and 0x9D. Its length in bytes, or 0.
std::size_t controlAt(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r') || c == 0x7F) return 1;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F)
        return 2;
    return 0;
}
}  // namespace

bool holdsDirectionControl(std::string_view text) {
    // A loop of its own: find_first_of looks each character up in the set with a call, and
    // every name on every page passes here.
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\xD8' && text[at] != '\xE2') continue;
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("\xD8\x9C") || rest.starts_with("\xE2\x80\x8E") ||
            rest.starts_with("\xE2\x80\x8F"))
            return true;
        if (rest.size() >= 3 && rest[0] == '\xE2') {
            const auto second = static_cast<unsigned char>(rest[1]);
            const auto third = static_cast<unsigned char>(rest[2]);
            if ((second == 0x80 && third >= 0xAA && third <= 0xAE) ||
                (second == 0x81 && third >= 0xA6 && third <= 0xA9))
                return true;
        }
    }
    return false;
}

namespace {
// The bytes escaping looks at: the markup's, and those that start a control character.
constexpr auto kNeedsALook = [] {
    std::array<bool, 256> look{};
    for (std::size_t c = 0; c < 0x20; ++c) look[c] = true;
    for (const unsigned char c : {'&', '<', '>', '"', '\'', '\x7F', '\xC2'}) look[c] = true;
    return look;
}();
}  // namespace

void forEachEscapedPiece(std::string_view text,
                         const std::function<void(std::string_view piece)>& append) {
    // Most texts need nothing: they go on in runs, between the few bytes that need a look.
    std::size_t run = 0;
    const auto endRun = [&](std::size_t at) {
        if (at > run) append(text.substr(run, at - run));
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!kNeedsALook[c]) continue;
        std::string_view replacement;
        std::size_t length = 1;
        if (const std::size_t control = controlAt(text, i)) {
            replacement = "\xEF\xBF\xBD";
            length = control;
        } else if (c == '&') {
            replacement = "&amp;";
        } else if (c == '<') {
            replacement = "&lt;";
        } else if (c == '>') {
            replacement = "&gt;";
        } else if (c == '"') {
            replacement = "&quot;";
        } else if (c == '\'') {
            replacement = "&#39;";
        } else {
            continue;  // white space, or a character of U+0080 to U+00FF but the controls
        }
        endRun(i);
        append(replacement);
        i += length - 1;
        run = i + 1;
    }
    endRun(text.size());
}

std::string htmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    forEachEscapedPiece(text, [&](std::string_view piece) { out += piece; });
    return out;
}

std::string cutText(std::string_view text, std::size_t limit) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A byte that does not continue a UTF-8 sequence starts a character.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (characters == limit) return std::string(text.substr(0, i)) + "…";
            ++characters;
        }
    }
    return std::string(text);
}

std::string swissDateTime(std::string_view stored) {
    if (stored.size() < 19 || stored[4] != '-' || stored[7] != '-' || stored[10] != ' ')
        return std::string(stored);
    // "DD.MM.YYYY HH:MM:SS", put together without a format: ten on each page of a user.
    std::string shown;
    shown.reserve(19);
    shown.append(stored.substr(8, 2)).append(".").append(stored.substr(5, 2)).append(".");
    shown.append(stored.substr(0, 4)).append(" ").append(stored.substr(11, 8));
    return shown;
}

std::string_view siteOf(std::string_view url, std::string& buffer) {
    if (const auto scheme = url.find("://"); scheme != std::string_view::npos)
        url.remove_prefix(scheme + 3);
    // A loop of its own: find_first_of looks each character up in the set with a call.
    for (std::size_t i = 0; i < url.size(); ++i)
        if (url[i] == '/' || url[i] == '?' || url[i] == '#') {
            url = url.substr(0, i);
            break;
        }
    if (const auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
    if (const auto colon = url.rfind(':');
        colon != std::string_view::npos && url.find(']') == std::string_view::npos)
        url = url.substr(0, colon);
    // Most names come in lower case already; only those that don't are copied.
    bool lower = true;
    for (const char c : url)
        if (c >= 'A' && c <= 'Z') lower = false;
    if (lower) return url;
    buffer.assign(url);
    for (char& c : buffer)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return buffer;
}

}  // namespace vqrlog::report
