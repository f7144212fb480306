#pragma once
// The connection log: one line per connection the proxy carried:
//   28.03.1998 14:02:25 SOCKS5  -  1080 28.03.1998 14:01:00 28.03.1998 14:02:25 client server 100
//   200 300 28.03.1998 14:02:25 HTTP name  8080 28.03.1998 14:01:00 ...
// Rows go to proxy_connection.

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

struct ConnectionRow {
    DateTime datetime;
    std::string_view protocol;
    std::string_view blank;  // the name field; empty when the proxy wrote " -  "
    std::int16_t port = 0;
    DateTime start;
    DateTime ende;
    std::string_view client;
    std::string_view server;
    std::int32_t recv = 0;
    std::int32_t sent = 0;
    std::int32_t total = 0;
};

Parsed<ConnectionRow> parseConnectionLine(std::string_view line, DateOrder order);
void writeConnectionRow(db::AppendRecordset& recordset, const ConnectionRow& row);

// The connection log as the import frame and the parse pipeline take a kind: its row, parser and
// writer.
struct ConnectionLog {
    using Row = ConnectionRow;
    static constexpr LogKind kind = LogKind::PC;
    static Parsed<Row> parse(std::string_view line, DateOrder order) {
        return parseConnectionLine(line, order);
    }
    static void write(db::AppendRecordset& rs, const Row& row) { writeConnectionRow(rs, row); }
};

// Appends the rows of one connection-log file; a path naming no ordinary file is skipped.
void importPClog(const std::string& datei, ImportContext& context, const FilePart& part);

}  // namespace vqrlog
