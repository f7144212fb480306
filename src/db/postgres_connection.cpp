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

// How often the waiter is told again while a statement waits for a lock.
constexpr int kWaitPollMs = 50;

// The server's code for a lock that NOWAIT found held.
constexpr std::string_view kLockNotAvailable = "55P03";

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
namespace {

// The type of a column as the server's catalogue names it (regtype).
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

namespace {

// Notes a warning that a lock was found held: Citus takes a lock on every node, and a node that
// finds it held tells so in a warning, the statement then failing with an error of its own.
extern "C" void noteLockNotAvailable(void* heldElsewhere, const PGresult* notice) {
    const char* state = PQresultErrorField(notice, PG_DIAG_SQLSTATE);
    if (state && state == kLockNotAvailable) *static_cast<bool*>(heldElsewhere) = true;
}

}  // namespace

bool Connection::execUnlessHeld(const char* sql) {
    finishStream();
    bool heldElsewhere = false;
    // The receiver before is libpq's own, which passes notices to the processor set at
    // connect (ignoreNotice) and needs no argument.
    const PQnoticeReceiver before =
        PQsetNoticeReceiver(live(), noteLockNotAvailable, &heldElsewhere);
    PgResult result(PQexec(m_handle, sql));
    PQsetNoticeReceiver(m_handle, before, nullptr);
    if (PQresultStatus(result.get()) == PGRES_COMMAND_OK) return true;
    const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
    if (heldElsewhere || (state && state == kLockNotAvailable)) return false;
    fail(result.get());
}

std::string Connection::execWaiting(const char* sql) {
    if (!m_waiter) return PQcmdStatus(run(sql, {}).get());
    finishStream();
    m_waiter->stillWaiting();  // may end the wait before it starts
    if (PQsendQuery(live(), sql) != 1) fail();
    awaitResult();
    // As PQexec: the last result counts.
    PgResult last;
    while (PGresult* next = PQgetResult(m_handle)) last.reset(next);
    const auto status = PQresultStatus(last.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(last.get());
    return PQcmdStatus(last.get());
}

// Waits until the statement sent has its result, telling the waiter while it waits.
void Connection::awaitResult() {
    for (;;) {
        if (PQconsumeInput(m_handle) != 1) fail();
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

Result<std::shared_ptr<Connection>> connect(std::string_view given, const char* program) {
    PostgresLocation location(given);
    const std::string_view unsafeSecret =
        location.isUri()
            ? "Das Passwort ist in der URI nicht sicher abzugrenzen; schreiben Sie darin @ / : ? "
              "& % als %40 %2F %3A %3F %26 %25"
            : "Das Passwort ist nicht sicher abzugrenzen; setzen Sie es in einfache "
              "Anführungszeichen (password='...') und schreiben Sie darin ' und \\ als \\' "
              "und \\\\";
    if (location.misread()) return fail(fmt::format("{}: {}", location.masked(), unsafeSecret));
    char* parseError = nullptr;
    PQconninfoOption* options = PQconninfoParse(location.text().c_str(), &parseError);
    if (!options) {
        std::string message(parseError ? trimmedEnd(parseError) : "out of memory");
        PQfreemem(parseError);
        // libpq quotes the faulty part, which may be the password. The masked form fails the
        // same way unless the password itself was at fault, and its message shows "***".
        char* maskedError = nullptr;
        if (PQconninfoOption* maskedOptions =
                PQconninfoParse(location.masked().c_str(), &maskedError)) {
            PQconninfoFree(maskedOptions);
            message = unsafeSecret;
        } else if (maskedError) {
            message = trimmedEnd(maskedError);
        }
        PQfreemem(maskedError);
        return fail(location.scrub(fmt::format("{}: {}", location.masked(), message)));
    }
    // Every secret libpq read (a password, the key's sslpassword, ...) must be one that the
    // masked form hides; if not, libpq read the location otherwise, and no form of it is safe
    // to show beyond its scheme.
    bool unsafe = false;
    for (const PQconninfoOption* option = options; option->keyword; ++option) {
        if (!option->val || !option->dispchar || option->dispchar[0] != '*') continue;
        if (location.masks(option->val))
            location.addSecret(option->val);
        else
            unsafe = true;
    }
    PQconninfoFree(options);
    if (unsafe)
        return fail(fmt::format(
            "{}***: {}",
            location.text().substr(0, location.isUri() ? location.text().find("://") + 3 : 0),
            unsafeSecret));

    // The URI comes last, so that its own settings win over these defaults.
    const std::array<const char*, 4> keywords = {"connect_timeout", "fallback_application_name",
                                                 "dbname", nullptr};
    const std::array<const char*, 4> values = {kConnectTimeout, program, location.text().c_str(),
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

PGconn* Connection::live() const {
    if (!m_handle) throw DatabaseError("the database is closed");
    return m_handle;
}

void Connection::disconnect() {
    if (m_handle) PQfinish(m_handle);
    m_handle = nullptr;
    m_buffers.clear();
    m_streaming.reset();
}

std::string serverSays(const PGresult* result, const PGconn* handle) {
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (primary) {
        std::string said = fmt::format("Datenbankserver: {}", oneLine(primary));
        if (const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL))
            said += fmt::format(" ({})", oneLine(detail));
        return said;
    }
    // Not the server's word but libpq's own: the connection is lost, or was never there.
    std::string_view message = result ? PQresultErrorMessage(result) : "";
    if (message.empty() && handle) message = PQerrorMessage(handle);
    for (const std::string_view severity : {"ERROR:", "FATAL:"})
        if (message.starts_with(severity)) message.remove_prefix(severity.size());
    while (message.starts_with(' ')) message.remove_prefix(1);
    return fmt::format("Verbindung zum Datenbankserver gestört: {}", oneLine(message));
}

void Connection::fail(const PGresult* result, std::string_view table) const {
    const std::string said = serverSays(result, m_handle);
    throw DatabaseError(
        m_location.scrub(table.empty() ? said : fmt::format("{}: {}", table, said)));
}

std::string Connection::exec(const char* sql) {
    finishStream();
    PgResult result(PQexec(live(), sql));
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) fail(result.get());
    return PQcmdStatus(result.get());
}

PgResult Connection::query(const char* sql, std::initializer_list<const char*> values) {
    finishStream();
    const std::vector<const char*> parameters(values);
    PgResult result(PQexecParams(live(), sql, static_cast<int>(parameters.size()), nullptr,
                                 parameters.data(), nullptr, nullptr, 0));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) fail(result.get());
    return result;
}

PgResult Connection::run(const char* sql, const std::vector<const char*>& parameters) {
    finishStream();
    PgResult result(PQexecParams(live(), sql, static_cast<int>(parameters.size()), nullptr,
                                 parameters.data(), nullptr, nullptr, 0));
    const auto status = PQresultStatus(result.get());
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) fail(result.get());
    return result;
}

std::shared_ptr<CopyBuffer> Connection::addBuffer(std::string_view table, std::string statement,
                                                  bool binary) {
    live();
    auto buffer = std::make_shared<CopyBuffer>();
    buffer->table = table;
    buffer->statement = std::move(statement);
    buffer->binary = binary;
    m_buffers.push_back(buffer);
    return buffer;
}

void Connection::rowAdded(const std::shared_ptr<CopyBuffer>& buffer) {
    if (buffer->rows.size() < kStreamSliceBytes) return;
    if (m_streaming == buffer) {
        putRows(*buffer);
    } else if (!m_streaming) {
        startStream(buffer);
        putRows(*buffer);
    } else if (buffer->rows.size() >= kCopyChunkBytes) {
        send(buffer);
    }
}

void Connection::send(const std::shared_ptr<CopyBuffer>& buffer) {
    if (m_streaming != buffer) {
        finishStream();
        if (buffer->rows.empty()) return;
        startStream(buffer);
    }
    finishStream();
}

void Connection::sendAll() {
    // Sending may fail half-way; buffers of closed record sets must go either way.
    // A copy: a broken connection empties the list while it is being walked.
    const auto buffers = m_buffers;
    try {
        finishStream();
        for (const auto& buffer : buffers) send(buffer);
    } catch (...) {
        forgetClosed();
        throw;
    }
    forgetClosed();
}

void Connection::dropAll() {
    abortStream();
    for (const auto& buffer : m_buffers) buffer->rows.clear();
    forgetClosed();
}

void Connection::close(const std::shared_ptr<CopyBuffer>& buffer) {
    buffer->open = false;
    try {
        send(buffer);
    } catch (...) {
        forgetClosed();
        throw;
    }
    forgetClosed();
}

void Connection::abandon(CopyBuffer& buffer) {
    buffer.open = false;
    if (buffer.rows.empty()) forgetClosed();
}

void Connection::startStream(const std::shared_ptr<CopyBuffer>& buffer) {
    PgResult started(PQexec(live(), buffer->statement.c_str()));
    if (PQresultStatus(started.get()) != PGRES_COPY_IN) {
        buffer->rows.clear();
        fail(started.get(), buffer->table);
    }
    m_streaming = buffer;
    if (buffer->binary) putData(*buffer, kCopyBinaryHeader);
}

void Connection::putRows(CopyBuffer& buffer) {
    putData(buffer, buffer.rows);
    buffer.rows.clear();
}

void Connection::putData(CopyBuffer& buffer, std::string_view data) {
    PGconn* handle = live();
    for (std::size_t pos = 0; pos < data.size();) {
        const std::size_t size = std::min<std::size_t>(data.size() - pos, INT_MAX);
        if (PQputCopyData(handle, data.data() + pos, static_cast<int>(size)) != 1) {
            // Only a broken connection refuses data; nothing more can be done on it.
            const std::string message = serverSays(nullptr, handle);
            disconnect();
            buffer.rows.clear();
            throw DatabaseError(m_location.scrub(fmt::format("{}: {}", buffer.table, message)));
        }
        pos += size;
    }
}

void Connection::finishStream() {
    if (!m_streaming) return;
    const auto buffer = std::move(m_streaming);
    m_streaming.reset();
    putRows(*buffer);
    if (buffer->binary) putData(*buffer, kCopyBinaryTrailer);
    PGconn* handle = live();
    std::string failure;
    if (PQputCopyEnd(handle, nullptr) != 1) failure = serverSays(nullptr, handle);
    const std::string result = collectResults();
    if (failure.empty()) failure = result;
    if (!failure.empty())
        throw DatabaseError(m_location.scrub(fmt::format("{}: {}", buffer->table, failure)));
}

void Connection::abortStream() {
    if (!m_streaming) return;
    m_streaming.reset();
    if (!m_handle) return;
    PQputCopyEnd(m_handle, "the import is rolled back");
    collectResults();  // the failure asked for
}

std::string Connection::collectResults() {
    std::string failure;
    while (PGresult* raw = PQgetResult(m_handle)) {
        PgResult result(raw);
        const auto status = PQresultStatus(raw);
        if (status == PGRES_COMMAND_OK) continue;
        if (failure.empty()) failure = serverSays(raw, m_handle);
        if (status == PGRES_COPY_IN) break;  // the end never reached the server
    }
    if (PQstatus(m_handle) != CONNECTION_OK || PQisBusy(m_handle)) {
        if (failure.empty()) failure = serverSays(nullptr, m_handle);
        disconnect();
    }
    return failure;
}

void Connection::forgetClosed() {
    std::erase_if(m_buffers,
                  [](const auto& buffer) { return !buffer->open && buffer->rows.empty(); });
}

}  // namespace vqrlog::db
