#pragma once
// The number and date conversions every log parser is built from.

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/date_order.h"
#include "base/datetime.h"

namespace vqrlog {

// Number prefix conversion. Blanks, tabs and line feeds are dropped wherever they stand; then
// the longest leading number is read (sign, digits with at most one ".", exponent), or a
// hexadecimal (&H) or octal (&O) integer. Text without a leading number gives 0. A number
// beyond a double's range is infinite when too large (which no integer field takes) and 0
// when too small.
double numberPrefix(std::string_view text);

// Integer conversion: rounds to the nearest integer, halves to the even neighbour.
// Empty when the result does not fit the field's width.
std::optional<std::int32_t> toInt32(double value);
std::optional<std::int16_t> toInt16(double value);

// Date conversion under the regional date order: day, month and year with "." or "/"
// between them, a two-digit year 00-29 meaning 2000-2029 and 30-99 meaning 1930-1999, and an
// optional time of day (h:mm or h:mm:ss) after one blank. Outer blanks are ignored.
// Empty for a text that is no date, or names an impossible one (31 February, hour 24).
std::optional<DateTime> convertDate(std::string_view text, DateOrder order);

// The leading timestamp of the user, connection and error logs: the first two
// blank-separated tokens, of which only the last 19 characters count.
struct LeadingTimestamp {
    std::string_view text;  // what the date conversion reads
    std::string_view rest;  // the line behind the blank that ends the timestamp
};
// Empty when the line has fewer than two blanks.
std::optional<LeadingTimestamp> splitLeadingTimestamp(std::string_view line);

}  // namespace vqrlog
