#include "db/postgres_connection.h"

#include <fmt/format.h>
#include <poll.h>

#include <array>
#include <chrono>
#include <exception>

namespace vqrlog::db {

namespace {

// Seconds to wait for a server that does not answer; the URI's own connect_timeout wins.
constexpr const char* kConnectTimeout = "10";

std::string quoted(std::string_view identifier) {
    return fmt::format("\"{}\"", identifier);
}

// How long a statement that may wait for a lock runs before the waiter is told, and then how
// often it is told again.
constexpr int kWaitPollMs = 50;

void ignoreNotice(void*, const char*) {}

// libpq's messages run over several lines ("...failed: Connection refused\n\tIs the server
// running..."): one line, for a message box's detail or a line on standard error.
std::string oneLine(std::string_view text) {
    std::string line;
    bool gap = false;
    for (const char c : trimmedEnd(text)) {
        if (c == '\n' || c == '\t') {
            gap = true;
            continue;
        }
        if (gap && !line.empty() && line.back() != ' ') line += ' ';
        gap = false;
        line += c;
    }
    return line;
}

}  // namespace

std::string_view trimmedEnd(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    return text;
}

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
        out.append(text.data() + start, i - start);
        out.append(escape);
        start = i + 1;
    }
    out.append(text.data() + start, text.size() - start);
}

namespace {
// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar (H. Hinnant's
// days_from_civil).
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const auto dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

std::string_view schemaType(ColumnType type) {
    switch (type) {
        case ColumnType::Text:
            return "text";
        case ColumnType::DateTime:
            return "timestamp without time zone";
        case ColumnType::Int32:
            return "integer";
        case ColumnType::Int16:
            return "smallint";
        case ColumnType::Int64:
            return "bigint";
        case ColumnType::YesNo:
            return "boolean";
    }
    return {};
}
}  // namespace

std::int64_t copyTimestamp(const DateTime& value) {
    // Past the server's last timestamp (294276 AD) and short of its "infinity".
    if (!isValid(value)) return INT64_MAX - 1;
    constexpr std::int64_t kDays1970To2000 = 10957;
    const std::int64_t days = daysFromCivil(value.year, value.month, value.day) - kDays1970To2000;
    const std::int64_t seconds =
        days * 86400 + value.hour * 3600 + value.minute * 60 + value.second;
    return seconds * 1000000;
}

bool Connection::takesBinary(const TableDef& table, bool withImportId) {
    const auto known = std::find_if(m_columnTypes.begin(), m_columnTypes.end(),
                                    [&](const auto& types) { return types.table == table.name; });
    const ColumnTypes types = known != m_columnTypes.end() ? *known : [&] {
        const std::string name = quoted(table.name);
        const PgResult result = query(
            "SELECT a.attname, a.atttypid::regtype::text FROM pg_catalog.pg_attribute a"
            " WHERE a.attrelid = to_regclass($1) AND a.attnum > 0 AND NOT a.attisdropped",
            {name.c_str()});
        const auto hasType = [&](std::string_view column, std::string_view type) {
            for (int row = 0; row < PQntuples(result.get()); ++row)
                if (column == PQgetvalue(result.get(), row, 0))
                    return type == PQgetvalue(result.get(), row, 1);
            return false;
        };
        bool columns = true;
        for (const auto& column : table.columns)
            columns = columns && hasType(column.name, schemaType(column.type));
        return m_columnTypes.emplace_back(
            ColumnTypes{table.name, columns, hasType(kImportIdColumn, "integer")});
    }();
    return types.columns && (!withImportId || types.importId);
}

std::string copyStatement(const TableDef& table, bool withImportId, bool binary) {
    std::string columns;
    for (const auto& column : table.columns) {
        if (!columns.empty()) columns += ',';
        columns += quoted(column.name);
    }
    if (withImportId) {
        columns += ',';  // not "," + ...: g++ 12 warns wrongly of an overlapping copy
        columns += quoted(kImportIdColumn);
    }
    return fmt::format("COPY {} ({}) FROM STDIN{}", quoted(table.name), columns,
                       binary ? " (FORMAT binary)" : "");
}

std::string Connection::execWaiting(const char* sql) {
    if (!m_waiter) return exec(sql);
    finishStream();
    if (PQsendQuery(live(), sql) != 1) fail(firstLine(sql));
    awaitResult(sql);
    // As PQexec: the last result counts.
    PgResult last;
    while (PGresult* next = PQgetResult(m_handle)) last.reset(next);
    if (PQresultStatus(last.get()) != PGRES_COMMAND_OK) fail(firstLine(sql), last.get());
    return PQcmdStatus(last.get());
}

// Waits until the statement sent has its result, telling the waiter while it takes long.
void Connection::awaitResult(const char* sql) {
    for (;;) {
        if (PQconsumeInput(m_handle) != 1) fail(firstLine(sql));
        if (PQisBusy(m_handle) == 0) return;
        pollfd socket{PQsocket(m_handle), POLLIN, 0};
        const int ready = ::poll(&socket, 1, kWaitPollMs);
        if (ready != 0) continue;  // an answer, or a signal: look again
        try {
            m_waiter->stillWaiting();
        } catch (...) {
            cancelStatement();
            throw;
        }
    }
}

// Asks the server to cancel the statement that runs, and reads its (failed) results.
void Connection::cancelStatement() {
    if (PGcancel* cancel = PQgetCancel(m_handle)) {
        std::array<char, 256> error{};
        PQcancel(cancel, error.data(), static_cast<int>(error.size()));
        PQfreeCancel(cancel);
    }
    while (PGresult* result = PQgetResult(m_handle)) PQclear(result);
}

Result<std::shared_ptr<Connection>> connect(std::string_view uriText, const char* program) {
    PostgresLocation location(uriText);
    constexpr std::string_view kUnencodedPassword =
        "Das Passwort ist in der URI nicht sicher abzugrenzen; schreiben Sie darin @ / : ? & % "
        "als %40 %2F %3A %3F %26 %25";
    if (location.misread())
        return fail(fmt::format("{}: {}", location.masked(), kUnencodedPassword));
    char* parseError = nullptr;
    PQconninfoOption* options = PQconninfoParse(location.uri().c_str(), &parseError);
    if (!options) {
        std::string message(parseError ? trimmedEnd(parseError) : "out of memory");
        PQfreemem(parseError);
        // libpq quotes the faulty part, which may be the password. The masked form fails the
        // same way unless the password itself was at fault, and its message shows "***".
        char* maskedError = nullptr;
        if (PQconninfoOption* maskedOptions =
                PQconninfoParse(location.masked().c_str(), &maskedError)) {
            PQconninfoFree(maskedOptions);
            message = kUnencodedPassword;
        } else if (maskedError) {
            message = trimmedEnd(maskedError);
        }
        PQfreemem(maskedError);
        return fail(location.scrub(fmt::format("{}: {}", location.masked(), message)));
    }
    std::string password;
    for (const PQconninfoOption* option = options; option->keyword; ++option)
        if (std::string_view(option->keyword) == "password" && option->val) password = option->val;
    PQconninfoFree(options);
    // libpq read a password that the masked form doesn't hide: no form of this URI is safe
    // to show beyond its scheme.
    if (!location.masks(password))
        return fail(fmt::format("{}***: {}",
                                location.uri().substr(0, location.uri().find("://") + 3),
                                kUnencodedPassword));
    location.addSecret(password);

    // The URI comes last, so that its own settings win over these defaults.
    const std::array<const char*, 4> keywords = {"connect_timeout", "fallback_application_name",
                                                 "dbname", nullptr};
    const std::array<const char*, 4> values = {kConnectTimeout, program, location.uri().c_str(),
                                               nullptr};
    PGconn* handle = PQconnectdbParams(keywords.data(), values.data(), 1);
    const std::string masked = location.masked();
    auto connection = std::make_shared<Connection>(handle, std::move(location));
    if (!handle) return fail(fmt::format("{}: out of memory", masked));
    if (PQstatus(handle) != CONNECTION_OK)
        return fail(connection->location().scrub(fmt::format(
            "{}: Keine Verbindung zur Datenbank: {}", masked, oneLine(PQerrorMessage(handle)))));
    // Notices ("there is no transaction in progress") are no failures; errors come as such.
    PQsetNoticeProcessor(handle, ignoreNotice, nullptr);
    // The importers give every text as UTF-8.
    if (PQsetClientEncoding(handle, "UTF8") != 0)
        return fail(connection->location().scrub(
            fmt::format("{}: {}", masked, trimmedEnd(PQerrorMessage(handle)))));
    return connection;
}

}  // namespace vqrlog::db
