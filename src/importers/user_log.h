#pragma once
// The user log: one line per user event at the proxy:
//   28.03.1998 14:02:25 host 1080 user flag text
// Rows go to proxy_user.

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

struct UserRow {
    DateTime datetime;
    std::string_view host;
    std::int32_t port = 0;
    std::string_view user;
    std::string_view flag;
};

Parsed<UserRow> parseUserLine(std::string_view line, DateOrder order);
void writeUserRow(db::AppendRecordset& recordset, const UserRow& row);

// The user log as the import frame and the parse pipeline take a kind: its row, parser and
// writer.
struct UserLog {
    using Row = UserRow;
    static constexpr LogKind kind = LogKind::PU;
    static Parsed<Row> parse(std::string_view line, DateOrder order) {
        return parseUserLine(line, order);
    }
    static void write(db::AppendRecordset& rs, const Row& row) { writeUserRow(rs, row); }
};

// Appends the rows of one user-log file; a path naming no ordinary file is skipped.
void importPUlog(const std::string& datei, ImportContext& context, const FilePart& part);

}  // namespace vqrlog
