#pragma once
// The error log: one line per error the proxy reported, a timestamp and a free text:
//   28.03.1998 14:02:25 Verbindung zu host abgebrochen
// Rows go to proxy_error.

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

struct ErrorRow {
    DateTime datetime;
    std::string_view error;
};

Parsed<ErrorRow> parseErrorLine(std::string_view line, DateOrder order);
void writeErrorRow(db::AppendRecordset& recordset, const ErrorRow& row);

// The error log as the import frame and the parse pipeline take a kind: its row, parser and
// writer.
struct ErrorLog {
    using Row = ErrorRow;
    static constexpr LogKind kind = LogKind::PE;
    static Parsed<Row> parse(std::string_view line, DateOrder order) {
        return parseErrorLine(line, order);
    }
    static void write(db::AppendRecordset& rs, const Row& row) { writeErrorRow(rs, row); }
};

// Appends the rows of one error-log file; a path naming no ordinary file is skipped.
void importPElog(const std::string& datei, ImportContext& context, const FilePart& part);

}  // namespace vqrlog
