#pragma once
// The access log: one line per request, in the web servers' common log format with a cache
// flag behind the size:
//   host - user [28/Mar/1998:14:02:25 +0100] "GET http://example.com/ HTTP/1.0" 200 1234 Cache
// Rows go to proxy_access.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/log_kind.h"
#include "importers/conversions.h"
#include "importers/parsed_line.h"

namespace vqrlog {

struct ImportContext;
struct FilePart;
namespace db {
class AppendRecordset;
}

struct AccessRow {
    std::string_view host;
    std::string_view user;
    DateTime datetime;
    std::string_view url;
    std::string_view request;
    std::string_view protocol;
    std::int32_t status = 0;
    std::int32_t size = 0;
    bool cached = false;
    bool unknownMonth = false;  // the date's month name was not in the table: zero date-time
};

// The access log's date, day/month-name/year:time: "28/Mar/1998:14:02:25 +0100".
struct AccessDate {
    enum class Status { Ok, UnknownMonth, Unreadable };
    Status status;
    DateTime value;  // the zero date-time unless Ok
};
AccessDate convertPAdate(std::string_view text, DateOrder order);

Parsed<AccessRow> parseAccessLine(std::string_view line, DateOrder order);
void writeAccessRow(db::AppendRecordset& recordset, const AccessRow& row);

// The access log as the import frame and the parse pipeline take a kind: its row, parser and
// writer.
struct AccessLog {
    using Row = AccessRow;
    static constexpr LogKind kind = LogKind::PA;
    static Parsed<Row> parse(std::string_view line, DateOrder order) {
        return parseAccessLine(line, order);
    }
    static void write(db::AppendRecordset& rs, const Row& row) { writeAccessRow(rs, row); }
};

// Appends the rows of one access-log file; a path naming no ordinary file is skipped.
void importPAlog(const std::string& datei, ImportContext& context, const FilePart& part);

}  // namespace vqrlog
