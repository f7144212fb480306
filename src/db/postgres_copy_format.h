#pragma once
// The two forms in which rows reach the server by COPY: the text format, and the binary
// format that the server takes without parsing numbers and date-times. Pure functions, no
// connection needed.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/datetime.h"
#include "db/tables.h"

namespace vqrlog::db {

// Rows go in COPY's binary format where a table's columns have the schema's types: the
// server takes numbers and date-times as they are, instead of parsing each one from text.
// Each field is its length and its bytes, big-endian; a text field's bytes are the text's.
// Elsewhere rows go in COPY's text format. What opens and closes a binary COPY: the
// signature, no flags, no header extension; a field count of -1.
inline constexpr std::string_view kCopyBinaryHeader{"PGCOPY\n\377\r\n\0\0\0\0\0\0\0\0\0", 19};
inline constexpr std::string_view kCopyBinaryTrailer{"\377\377", 2};

// COPY's text format needs backslash, tab, line feed and carriage return escaped ("\N"
// alone means NULL, which escaping the backslash keeps from happening by accident). `text` is
// in the stored form already (UTF-8 without NUL, which the server could not take).
void appendCopyText(std::string& out, std::string_view text);

// A timestamp field's value in COPY's binary format: microseconds since 2000-01-01 00:00:00.
// A date-time that is no real one (30 February) gives a value beyond the type's range, which
// the server refuses as it refuses such a date written as text.
std::int64_t copyTimestamp(const DateTime& value);

// COPY "table" ("column", ..., "import_id" when `withImportId`) FROM STDIN, in binary format
// when `binary`
std::string copyStatement(const TableDef& table, bool withImportId = false, bool binary = false);

}  // namespace vqrlog::db
