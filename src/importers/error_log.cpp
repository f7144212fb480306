#include "importers/error_log.h"

#include "base/text.h"
#include "db/database.h"
#include "db/tables.h"
#include "importers/log_import_frame.h"

namespace vqrlog {

Parsed<ErrorRow> parseErrorLine(std::string_view line, DateOrder order) {
    const auto stamp = splitLeadingTimestamp(line);
    if (!stamp) return rejectLine(reject_reason::separatorMissing);
    const auto datetime = convertDate(stamp->text, order);
    if (!datetime) return rejectLine(reject_reason::dateUnreadable);
    // Trimmed before it is cut, so that leading blanks don't take the message's room.
    return ErrorRow{*datetime, firstChars(trimBlanks(stamp->rest), 100)};
}

namespace {
// The cells of a row go by their columns' names; a name the table lacks fails to compile.
consteval int column(std::string_view name) {
    return db::columnIndex(db::tableOf(LogKind::PE).columns, name);
}
}  // namespace

void writeErrorRow(db::AppendRecordset& rs, const ErrorRow& row) {
    rs.Fields(column("datetime"), row.datetime);
    rs.Fields(column("error"), row.error);
}

void importPElog(const std::string& datei, ImportContext& context, const FilePart& part) {
    importLog<ErrorLog>(datei, context, part);
}

}  // namespace vqrlog
