#include "importers/user_log.h"

#include "base/text.h"
#include "db/database.h"
#include "db/tables.h"
#include "importers/log_import_frame.h"

namespace vqrlog {

Parsed<UserRow> parseUserLine(std::string_view line, DateOrder order) {
    UserRow row;
    const auto stamp = splitLeadingTimestamp(line);
    if (!stamp) return rejectLine(reject_reason::separatorMissing);
    const auto datetime = convertDate(stamp->text, order);
    if (!datetime) return rejectLine(reject_reason::dateUnreadable);
    row.datetime = *datetime;
    auto rest = stamp->rest;

    // Each token ends at the next blank, so two blanks in a row make an empty token and
    // shift the values behind it by one field.
    auto s = rest.find(' ');
    if (s == npos) return rejectLine(reject_reason::separatorMissing);
    row.host = rest.substr(0, s);
    rest = rest.substr(s + 1);

    s = rest.find(' ');
    if (s == npos) return rejectLine(reject_reason::separatorMissing);
    const auto port = toInt32(numberPrefix(rest.substr(0, s)));
    if (!port) return rejectLine(reject_reason::numberOutOfRange);
    row.port = *port;
    rest = rest.substr(s + 1);

    s = rest.find(' ');
    if (s == npos) return rejectLine(reject_reason::separatorMissing);
    row.user = rest.substr(0, s);
    row.flag = trimBlanks(rest.substr(s + 1));
    return row;
}

namespace {
// The cells of a row go by their columns' names; a name the table lacks fails to compile.
consteval int column(std::string_view name) {
    return db::columnIndex(db::tableOf(LogKind::PU).columns, name);
}
}  // namespace

void writeUserRow(db::AppendRecordset& rs, const UserRow& row) {
    rs.Fields(column("datetime"), row.datetime);
    rs.Fields(column("host"), row.host);
    rs.Fields(column("port"), row.port);
    rs.Fields(column("user"), row.user);
    rs.Fields(column("flag"), row.flag);
}

void importPUlog(const std::string& datei, ImportContext& context, const FilePart& part) {
    importLog<UserLog>(datei, context, part);
}

}  // namespace vqrlog
