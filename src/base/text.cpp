/*
 * Counts, cuts, checks and converts text without shared state. Cutting rests on one fact: in valid
 * UTF-8, a byte that is not a continuation byte starts a character, so nothing need be decoded and
 * the views returned point into the caller's text. Validation decodes each sequence strictly.
 * storedText tests first and rebuilds only text that fails, by replacing NULs or through the
 * Windows-1252 conversion. pathAsText and terminalText instead deal with invalid bytes one at a
 * time and keep the valid characters around them.
 */
#include "base/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vqrlog {

namespace {
inline bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence that starts at `p`, before `end`; 0 when none does.
std::size_t utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
    // Read unchecked: callers must ensure that `p` is before `end`.
    const unsigned char c = *p;
    if (c < 0x80) return 1;
    int extra;
    std::uint32_t cp;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, and 0xF5 upwards only values beyond
    // U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
        extra = 1;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        extra = 2;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        extra = 3;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // The sequence needs extra + 1 bytes; a character cut off by the end of the text fails here,
    // before p[k] is read past it.
    if (end - p <= extra) return 0;
    for (int k = 1; k <= extra; ++k) {
        if (!isContinuation(p[k])) return 0;
        // Each continuation byte adds six bits: for E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (p[k] & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return static_cast<std::size_t>(extra) + 1;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// True when one of the eight bytes of `word` is 0 or has its high bit set.
constexpr bool hasZeroOrHighByte(std::uint64_t word) {
    // For a zero byte the subtraction borrows and sets the high bit (0x00 gives 0xFF), while 0x41
    // gives 0x40. A borrow that reaches a neighbouring byte can only start at a zero byte, so the
    // answer for the whole word stays right.
    return (((word - kOnes) & ~word) | word) & kHighBits;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Appends `text`, valid UTF-8, with each NUL replaced.
void appendReplacingNul(std::string_view text, std::string& out) {
    for (const char c : text) {
        if (c == '\0')
            out.append(kReplacement);
        else
            out.push_back(c);
    }
}
}  // namespace

std::string_view trimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    // Empty or all-blank text ends here, so `last` below is a real position.
    if (first == npos) return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

std::string_view firstChars(std::string_view text, std::size_t count) {
    if (count >= text.size()) return text;  // a character takes at least one byte
    std::size_t i = 0;
    for (std::size_t seen = 0; i < text.size(); ++i) {
        if (!isContinuation(static_cast<unsigned char>(text[i]))) {
            // Stops at the start of the character after the last one wanted, so that one keeps all
            // its bytes: for "äb" and 1, the loop breaks at byte 2.
            if (seen == count) break;
            ++seen;
        }
    }
    return text.substr(0, i);
}

std::string_view lastChars(std::string_view text, std::size_t count) {
    // Without this, `seen` would never equal 0 after its increment and the whole text would come
    // back.
    if (count == 0) return {};
    std::size_t i = text.size();
    std::size_t seen = 0;
    while (i > 0) {
        --i;
        // Walking backwards, a character counts only once its first byte is reached, so the cut
        // falls in front of it.
        if (!isContinuation(static_cast<unsigned char>(text[i])) && ++seen == count) break;
    }
    return text.substr(i);
}

std::string_view midChars(std::string_view text, std::size_t start, std::size_t count) {
    if (start == 0) start = 1;
    // For "aüb", start 2 and count 1, one byte is skipped and "ü" returned. A start beyond the end
    // skips the whole text, which substr still accepts.
    const auto skipped = firstChars(text, start - 1).size();
    return firstChars(text.substr(skipped), count);
}

bool isValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const auto length = utf8SequenceLength(p, end);
        if (length == 0) return false;
        p += length;
    }
    return true;
}

bool isStoredText(std::string_view text) {
    // Log text is nearly all ASCII: eight bytes at a time while none is NUL or beyond ASCII.
    std::size_t i = 0;
    for (; text.size() - i >= 8; i += 8) {
        std::uint64_t word;
        // Copied because the text may lie at any address, aligned for a 64-bit read or not.
        std::memcpy(&word, text.data() + i, 8);
        if (hasZeroOrHighByte(word)) break;
    }
    // Only ASCII was skipped, so the rest begins at a character boundary and can be validated by
    // itself.
    const auto rest = text.substr(i);
    return rest.find('\0') == npos && isValidUtf8(rest);
}

// The result views either `text` or `scratch`, so it lasts only until that one changes; `text`
// must not itself view `scratch`, which is cleared.
std::string_view storedText(std::string_view text, std::string& scratch) {
    if (isStoredText(text)) return text;
    scratch.clear();
    if (isValidUtf8(text)) {
        appendReplacingNul(text, scratch);
        return scratch;
    }
    appendWindows1252AsUtf8(text, scratch);
    // The conversion passes NUL through as ASCII, so a second pass is needed when there is one.
    if (scratch.find('\0') != npos) {
        const std::string converted = std::move(scratch);
        scratch.clear();
        appendReplacingNul(converted, scratch);
    }
    return scratch;
}

std::string_view firstBytes(std::string_view text, std::size_t maxBytes) {
    if (maxBytes >= text.size()) return text;
    // text[cut] is the first byte left out; while it continues a character, the cut moves back.
    // "aü" with 2 bytes allowed gives "a".
    std::size_t cut = maxBytes;
    while (cut > 0 && isContinuation(static_cast<unsigned char>(text[cut]))) --cut;
    return text.substr(0, cut);
}

void appendWindows1252AsUtf8(std::string_view text, std::string& out) {
    // 0x80..0x9F differ from Latin-1; the five bytes Windows-1252 leaves undefined map to
    // the C1 controls of the same value, as Windows itself converts them.
    static constexpr char16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    out.reserve(out.size() + text.size() + text.size() / 2);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out.push_back(ch);
            continue;
        }
        // From 0xA0 on, the byte's value is its code point: 0xE4 is U+00E4 and becomes C3 A4,
        // while 0x80 becomes U+20AC and takes three bytes.
        const char32_t cp = (c < 0xA0) ? high[c - 0x80] : c;
        if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
}

namespace {

// The length of the UTF-8 character that starts with `lead`; 0 for a byte that starts none.
std::size_t utf8Length(unsigned char lead) {
    // Judges the first byte alone; terminalText has the bytes after it checked by isValidUtf8.
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

}  // namespace

std::size_t terminalColumns(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return !isContinuation(static_cast<unsigned char>(c));
    }));
}

std::string terminalText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    const auto escape = [&](std::string_view prefix, unsigned char code) {
        constexpr std::string_view kHex = "0123456789ABCDEF";
        shown += prefix;
        shown += kHex[code >> 4];
        shown += kHex[code & 0xF];
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = utf8Length(byte);
        // The bounds test comes before the validation because substr would silently shorten a
        // character cut off at the end.
        if (length == 0 || i + length > text.size() || !isValidUtf8(text.substr(i, length))) {
            escape("\\x", byte);
            // Only the one byte is given up: in "\xE4bc" the letters after it are read afresh and
            // stay.
            ++i;
            continue;
        }
        // The line feed may stand on either side; a carriage return without one would let later
        // text overwrite the line.
        const bool lineEnd = byte == '\r' && ((i > 0 && text[i - 1] == '\n') ||
                                              (i + 1 < text.size() && text[i + 1] == '\n'));
        const bool c0 = (byte < 0x20 && byte != '\t' && byte != '\n' && !lineEnd) || byte == 0x7F;
        // U+0080 to U+009F: 0xC2 0x80 to 0xC2 0x9F; U+009B begins a terminal's commands too.
        const bool c1 = byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c0)
            escape("\\x", byte);
        else if (c1)
            escape("\\u00", static_cast<unsigned char>(text[i + 1]));
        else
            shown.append(text.substr(i, length));
        // Skips both bytes of an escaped C1 control, since its second byte is already shown in the
        // escape.
        i += length;
    }
    return shown;
}

std::string pathAsText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const auto length = utf8SequenceLength(p, end);
        if (length == 0) {
            // A single byte is converted, then decoding resumes at the next, so valid UTF-8
            // further on is still recognised.
            appendWindows1252AsUtf8(std::string_view(reinterpret_cast<const char*>(p), 1), text);
            ++p;
            continue;
        }
        text.append(reinterpret_cast<const char*>(p), length);
        p += length;
    }
    return text;
}

}  // namespace vqrlog
