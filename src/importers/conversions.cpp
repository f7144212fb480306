#include "importers/conversions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "base/text.h"

namespace vqrlog {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

double readRadixInteger(std::string_view digits, int radix) {
    double value = 0;
    for (const char c : digits) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        if (d >= radix) break;
        value = value * radix + d;
    }
    return value;
}

// For a number beyond a double's range either way (which from_chars reports without a value):
// true when it is too large rather than too small. Such numbers lie hundreds of powers of ten
// on either side of 1, so the place of the first significant digit plus the exponent tells.
bool tooLarge(std::string_view mantissa, std::string_view exponent) {
    std::int64_t place = 0;  // of the first significant digit: 1 for the ones, 0 for tenths
    const auto point = mantissa.find('.');
    const auto whole = mantissa.substr(0, point);
    if (const auto first = whole.find_first_not_of('0'); first != npos) {
        place = static_cast<std::int64_t>(whole.size() - first);
    } else if (point != npos) {
        const auto fraction = mantissa.substr(point + 1);
        place =
            -static_cast<std::int64_t>(std::min(fraction.find_first_not_of('0'), fraction.size()));
    }
    const bool negative = exponent.starts_with('-');
    if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.remove_prefix(1);
    std::int64_t power = 0;
    for (const char c : exponent) power = std::min<std::int64_t>(power * 10 + (c - '0'), 1 << 30);
    return place + (negative ? -power : power) > 0;
}

}  // namespace

double numberPrefix(std::string_view text) {
    // Fast path for the common case of a plain run of digits (status, size, port).
    std::size_t i = 0;
    std::uint64_t plain = 0;
    while (i < text.size() && i < 18 && isDigit(text[i])) plain = plain * 10 + (text[i++] - '0');
    if (i == text.size()) return static_cast<double>(plain);

    std::string s;
    s.reserve(text.size());
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\n') s.push_back(c);

    if (s.size() >= 2 && s[0] == '&') {
        if (s[1] == 'H' || s[1] == 'h') return readRadixInteger(std::string_view(s).substr(2), 16);
        if (s[1] == 'O' || s[1] == 'o') return readRadixInteger(std::string_view(s).substr(2), 8);
    }

    std::size_t end = 0;
    if (end < s.size() && (s[end] == '+' || s[end] == '-')) ++end;
    const std::size_t mantissaStart = end;
    bool point = false;
    std::size_t digits = 0;
    for (; end < s.size(); ++end) {
        if (isDigit(s[end]))
            ++digits;
        else if (s[end] == '.' && !point)
            point = true;
        else
            break;
    }
    if (digits == 0) return 0;
    const std::size_t mantissaEnd = end;
    if (end < s.size() && (s[end] == 'e' || s[end] == 'E')) {
        std::size_t e = end + 1;
        if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
        if (e < s.size() && isDigit(s[e])) {
            while (e < s.size() && isDigit(s[e])) ++e;
            end = e;
        }
    }
    double value = 0;
    // Locale-independent "."; out of range, from_chars leaves `value` as it was. A number too
    // large becomes infinite, which no field takes, and one too small 0, as its nearest value.
    const auto read = std::from_chars(s.data() + mantissaStart, s.data() + end, value);
    if (read.ec == std::errc::result_out_of_range) {
        const std::string_view number(s);
        const auto mantissa = number.substr(mantissaStart, mantissaEnd - mantissaStart);
        const auto exponent = end > mantissaEnd
                                  ? number.substr(mantissaEnd + 1, end - mantissaEnd - 1)
                                  : std::string_view();
        value = tooLarge(mantissa, exponent) ? HUGE_VAL : 0.0;
    }
    return s[0] == '-' ? -value : value;
}

std::optional<std::int32_t> toInt32(double value) {
    const double rounded = std::nearbyint(value);  // the default rounding mode: halves to even
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) return std::nullopt;
    return static_cast<std::int32_t>(rounded);
}

std::optional<std::int16_t> toInt16(double value) {
    const double rounded = std::nearbyint(value);
    if (!(rounded >= -32768.0 && rounded <= 32767.0)) return std::nullopt;
    return static_cast<std::int16_t>(rounded);
}

namespace {

// Reads 1 to `maxDigits` digits at `pos`; the count read is returned through `digitCount`.
std::optional<int> readNumber(std::string_view text, std::size_t& pos, std::size_t maxDigits,
                              std::size_t* digitCount = nullptr) {
    const std::size_t start = pos;
    int value = 0;
    while (pos < text.size() && isDigit(text[pos]) && pos - start < maxDigits)
        value = value * 10 + (text[pos++] - '0');
    if (pos == start) return std::nullopt;
    if (pos < text.size() && isDigit(text[pos])) return std::nullopt;  // too many digits
    if (digitCount) *digitCount = pos - start;
    return value;
}

bool readDateSeparator(std::string_view text, std::size_t& pos) {
    if (pos < text.size() && (text[pos] == '.' || text[pos] == '/')) {
        ++pos;
        return true;
    }
    return false;
}

std::optional<int> readYear(std::string_view text, std::size_t& pos) {
    std::size_t digits = 0;
    const auto year = readNumber(text, pos, 4, &digits);
    if (!year) return std::nullopt;
    if (digits == 2) return *year < 30 ? 2000 + *year : 1900 + *year;
    if (digits == 4) return *year;
    return std::nullopt;
}

}  // namespace

std::optional<DateTime> convertDate(std::string_view text, DateOrder order) {
    text = trimBlanks(text);
    std::size_t pos = 0;
    std::optional<int> parts[3];
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && !readDateSeparator(text, pos)) return std::nullopt;
        const bool isYear = (order == DateOrder::YearMonthDay) ? i == 0 : i == 2;
        parts[i] = isYear ? readYear(text, pos) : readNumber(text, pos, 2);
        if (!parts[i]) return std::nullopt;
    }
    DateTime result;
    switch (order) {
        case DateOrder::DayMonthYear:
            result = {*parts[2], *parts[1], *parts[0], 0, 0, 0};
            break;
        case DateOrder::MonthDayYear:
            result = {*parts[2], *parts[0], *parts[1], 0, 0, 0};
            break;
        case DateOrder::YearMonthDay:
            result = {*parts[0], *parts[1], *parts[2], 0, 0, 0};
            break;
    }
    if (pos < text.size()) {
        if (text[pos] != ' ') return std::nullopt;
        ++pos;
        const auto hour = readNumber(text, pos, 2);
        if (!hour || pos >= text.size() || text[pos] != ':') return std::nullopt;
        ++pos;
        std::size_t digits = 0;
        const auto minute = readNumber(text, pos, 2, &digits);
        if (!minute || digits != 2) return std::nullopt;
        int second = 0;
        if (pos < text.size()) {
            if (text[pos] != ':') return std::nullopt;
            ++pos;
            const auto s = readNumber(text, pos, 2, &digits);
            if (!s || digits != 2) return std::nullopt;
            second = *s;
        }
        if (pos != text.size()) return std::nullopt;
        result.hour = *hour;
        result.minute = *minute;
        result.second = second;
    }
    if (!isValid(result)) return std::nullopt;
    return result;
}

std::optional<LeadingTimestamp> splitLeadingTimestamp(std::string_view line) {
    const auto p1 = line.find(' ');
    if (p1 == npos) return std::nullopt;
    const auto p2 = line.find(' ', p1 + 1);
    if (p2 == npos) return std::nullopt;
    // Both tokens are meant to make 19 characters; of a longer pair only the last 19 count.
    return LeadingTimestamp{lastChars(line.substr(0, p2), 19), line.substr(p2 + 1)};
}

}  // namespace vqrlog
