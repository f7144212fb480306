#include "importers/access_log.h"

#include <array>

#include "base/text.h"
#include "db/database.h"
#include "db/tables.h"
#include "importers/log_import_frame.h"

namespace vqrlog {

AccessDate convertPAdate(std::string_view text, DateOrder order) {
    // Exact and case-sensitive, as the proxy writes them; a one-digit day shifts the name
    // out of characters 4 to 6, and such a date is reported like an unknown name.
    static constexpr std::array<std::string_view, 12> months = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto name = midChars(text, 4, 3);
    int month = 0;
    for (std::size_t i = 0; i < months.size(); ++i)
        if (name == months[i]) month = static_cast<int>(i) + 1;
    if (month == 0) return {AccessDate::Status::UnknownMonth, DateTime::zero()};

    // "28/" + "03" + "/1998" + " " + "14:02:25", read day first: 19 characters of at most
    // four bytes each, so that no character is ever cut.
    char built[19 * 4];
    std::size_t length = 0;
    const auto append = [&](std::string_view part) {
        part = part.substr(0, sizeof built - length);
        part.copy(built + length, part.size());
        length += part.size();
    };
    append(midChars(text, 1, 3));
    const char monthDigits[] = {static_cast<char>('0' + month / 10),
                                static_cast<char>('0' + month % 10)};
    append({monthDigits, 2});
    append(midChars(text, 7, 5));
    append(" ");
    append(midChars(text, 13, 8));
    const auto converted = convertDate({built, length}, order);
    if (!converted) return {AccessDate::Status::Unreadable, DateTime::zero()};
    return {AccessDate::Status::Ok, *converted};
}

Parsed<AccessRow> parseAccessLine(std::string_view line, DateOrder order) {
    AccessRow row;
    std::string_view rest = line;

    auto k = rest.find(" - ");
    if (k == npos) return rejectLine(reject_reason::separatorMissing);
    row.host = rest.substr(0, k);
    rest = rest.substr(k + 3);

    k = rest.find(" [");
    if (k == npos) return rejectLine(reject_reason::separatorMissing);
    row.user = rest.substr(0, k);
    if (trimBlanks(row.user) == "-") row.user = {};
    rest = rest.substr(k + 2);

    k = rest.find("] ");
    if (k == npos) return rejectLine(reject_reason::separatorMissing);
    const auto date = convertPAdate(rest.substr(0, k), order);
    if (date.status == AccessDate::Status::Unreadable)
        return rejectLine(reject_reason::dateUnreadable);
    row.datetime = date.value;
    row.unknownMonth = date.status == AccessDate::Status::UnknownMonth;
    // Skips "] " and the character behind it, meant to be the quote that opens the request
    // line: a whole character, whatever its length, so that the method starts on one.
    rest = rest.substr(k + 2);
    rest.remove_prefix(firstChars(rest, 1).size());

    const auto q = rest.find("\" ");
    if (q == npos) return rejectLine(reject_reason::separatorMissing);
    const auto request = rest.substr(0, q);
    auto s = request.find(' ');
    if (s == npos) return rejectLine(reject_reason::separatorMissing);
    row.request = trimBlanks(request.substr(0, s));
    const auto target = trimBlanks(request.substr(s + 1));
    s = target.find(' ');
    if (s != npos) {
        row.protocol = target.substr(s + 1);
        row.url = target.substr(0, s);
    } else {
        row.url = target;
    }
    row.url = firstChars(row.url, 255);
    rest = rest.substr(q + 2);

    s = rest.find(' ');
    if (s == npos) return rejectLine(reject_reason::separatorMissing);
    const auto status = toInt32(numberPrefix(rest.substr(0, s)));
    if (!status) return rejectLine(reject_reason::numberOutOfRange);
    row.status = *status;
    rest = rest.substr(s + 1);

    s = rest.find(' ');
    if (s == npos) return rejectLine(reject_reason::separatorMissing);
    const auto size = toInt32(numberPrefix(rest.substr(0, s)));
    if (!size) return rejectLine(reject_reason::numberOutOfRange);
    row.size = *size;
    rest = rest.substr(s + 1);

    row.cached = rest.substr(0, 3) == "Cac";
    return row;
}

namespace {
// The cells of a row go by their columns' names; a name the table lacks fails to compile.
consteval int column(std::string_view name) {
    return db::columnIndex(db::tableOf(LogKind::PA).columns, name);
}
}  // namespace

void writeAccessRow(db::AppendRecordset& rs, const AccessRow& row) {
    rs.Fields(column("host"), row.host);
    rs.Fields(column("user"), row.user);
    rs.Fields(column("datetime"), row.datetime);
    rs.Fields(column("url"), row.url);
    rs.Fields(column("request"), row.request);
    rs.Fields(column("protocol"), row.protocol);
    rs.Fields(column("status"), row.status);
    rs.Fields(column("size"), row.size);
    rs.Fields(column("cached"), row.cached);
}

void importPAlog(const std::string& datei, ImportContext& context, const FilePart& part) {
    importLog<AccessLog>(datei, context, part);
}

}  // namespace vqrlog
