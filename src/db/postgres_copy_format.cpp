/*
 * Builds the pieces of a COPY that need no connection: the statement that opens it, escaped text
 * fields and binary timestamps. A record set takes its statement from here once, then has each
 * text or date-time cell converted as it is set. Nothing is kept between calls.
 */
#include "db/postgres_copy_format.h"

#include <fmt/format.h>

#include <climits>

namespace vqrlog::db {

namespace {

std::string quoted(std::string_view identifier) {
    return fmt::format("\"{}\"", identifier);
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar (H. Hinnant's
// days_from_civil).
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
    year -= month <= 2;
    // Years start in March here, so a leap day comes last; rounding down keeps yearOfEra within 0
    // to 399 for negative years too.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const auto dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

}  // namespace

void appendCopyText(std::string& out, std::string_view text) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view escape;
        switch (text[i]) {
            case '\\':
                escape = "\\\\";
                break;
            case '\t':
                escape = "\\t";
                break;
            case '\n':
                escape = "\\n";
                break;
            case '\r':
                escape = "\\r";
                break;
            default:
                continue;
        }
        // Unescaped bytes are copied in runs: "a", tab, "b" appends "a" here, then the escape, and
        // "b" after the loop.
        out.append(text.data() + start, i - start);
        out.append(escape);
        start = i + 1;
    }
    out.append(text.data() + start, text.size() - start);
}

std::int64_t copyTimestamp(const DateTime& value) {
    // Past the server's last timestamp (294276 AD) and short of its "infinity".
    if (!isValid(value)) return INT64_MAX - 1;
    constexpr std::int64_t kDays1970To2000 = 10957;
    const std::int64_t days = daysFromCivil(value.year, value.month, value.day) - kDays1970To2000;
    // Days before 2000 are negative: 1999-12-31 23:59:59 gives -86400 + 86399 = -1 second.
    const std::int64_t seconds =
        days * 86400 + value.hour * 3600 + value.minute * 60 + value.second;
    return seconds * 1000000;
}

std::string copyStatement(const TableDef& table, bool withImportId, bool binary) {
    std::string columns;
    for (const auto& column : table.columns) {
        if (!columns.empty()) columns += ',';
        columns += quoted(column.name);
    }
    // import_id must come last, since the record set appends its stamp after the table's own
    // cells.
    if (withImportId) {
        columns += ',';  // not "," + ...: g++ 12 warns wrongly of an overlapping copy
        columns += quoted(kImportIdColumn);
    }
    return fmt::format("COPY {} ({}) FROM STDIN{}", quoted(table.name), columns,
                       binary ? " (FORMAT binary)" : "");
}

}  // namespace vqrlog::db
