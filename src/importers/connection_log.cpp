#include "importers/connection_log.h"

#include "base/text.h"
#include "db/database.h"
#include "db/tables.h"
#include "importers/log_import_frame.h"

namespace vqrlog {

namespace {

// Start and end are each a date and a time of 19 characters: exactly 19 characters are
// converted, and the text resumes behind the second blank.
Parsed<DateTime> takeTimestamp(std::string_view& rest, DateOrder order) {
    const auto s1 = rest.find(' ');
    if (s1 == npos) return rejectLine(reject_reason::separatorMissing);
    const auto s2 = rest.find(' ', s1 + 1);
    if (s2 == npos) return rejectLine(reject_reason::separatorMissing);
    const auto value = convertDate(firstChars(trimBlanks(rest), 19), order);
    if (!value) return rejectLine(reject_reason::dateUnreadable);
    rest = rest.substr(s2 + 1);
    return *value;
}

// The text up to the next blank; `rest` resumes behind it.
std::optional<std::string_view> takeToken(std::string_view& rest) {
    const auto s = rest.find(' ');
    if (s == npos) return std::nullopt;
    const auto token = rest.substr(0, s);
    rest = rest.substr(s + 1);
    return token;
}

}  // namespace

Parsed<ConnectionRow> parseConnectionLine(std::string_view line, DateOrder order) {
    ConnectionRow row;
    const auto stamp = splitLeadingTimestamp(line);
    if (!stamp) return rejectLine(reject_reason::separatorMissing);
    const auto datetime = convertDate(stamp->text, order);
    if (!datetime) return rejectLine(reject_reason::dateUnreadable);
    row.datetime = *datetime;
    auto rest = stamp->rest;

    const auto protocol = takeToken(rest);
    if (!protocol) return rejectLine(reject_reason::separatorMissing);
    row.protocol = *protocol;

    // No name: the proxy writes " -  " right behind the protocol's blank. A name is ended by
    // a blank, normally followed by a second one, which is skipped.
    if (rest.starts_with(" -  ")) {
        rest = rest.substr(4);
    } else {
        const auto s = rest.find(' ');
        if (s == npos) return rejectLine(reject_reason::separatorMissing);
        row.blank = rest.substr(0, s);
        rest = rest.substr(s + 1);
        if (rest.starts_with(' ')) rest = rest.substr(1);
    }

    const auto portText = takeToken(rest);
    if (!portText) return rejectLine(reject_reason::separatorMissing);
    const auto port = toInt16(numberPrefix(*portText));
    if (!port) return rejectLine(reject_reason::numberOutOfRange);
    row.port = *port;

    for (DateTime* target : {&row.start, &row.ende}) {
        auto value = takeTimestamp(rest, order);
        if (!value) return rejectLine(value.error());
        *target = *value;
    }

    const auto client = takeToken(rest);
    if (!client) return rejectLine(reject_reason::separatorMissing);
    row.client = *client;
    const auto server = takeToken(rest);
    if (!server) return rejectLine(reject_reason::separatorMissing);
    row.server = *server;

    for (std::int32_t* target : {&row.recv, &row.sent}) {
        const auto token = takeToken(rest);
        if (!token) return rejectLine(reject_reason::separatorMissing);
        const auto value = toInt32(numberPrefix(*token));
        if (!value) return rejectLine(reject_reason::numberOutOfRange);
        *target = *value;
    }
    const auto total = toInt32(numberPrefix(trimBlanks(rest)));
    if (!total) return rejectLine(reject_reason::numberOutOfRange);
    row.total = *total;
    return row;
}

namespace {
// The cells of a row go by their columns' names; a name the table lacks fails to compile.
consteval int column(std::string_view name) {
    return db::columnIndex(db::tableOf(LogKind::PC).columns, name);
}
}  // namespace

void writeConnectionRow(db::AppendRecordset& rs, const ConnectionRow& row) {
    rs.Fields(column("datetime"), row.datetime);
    rs.Fields(column("protocol"), row.protocol);
    rs.Fields(column("blank"), row.blank);
    rs.Fields(column("port"), row.port);
    rs.Fields(column("start"), row.start);
    rs.Fields(column("ende"), row.ende);
    rs.Fields(column("client"), row.client);
    rs.Fields(column("server"), row.server);
    rs.Fields(column("recv"), row.recv);
    rs.Fields(column("sent"), row.sent);
    rs.Fields(column("total"), row.total);
}

void importPClog(const std::string& datei, ImportContext& context, const FilePart& part) {
    importLog<ConnectionLog>(datei, context, part);
}

}  // namespace vqrlog
