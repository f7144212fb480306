#include "postgres_database.h"

#include <fmt/format.h>
#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <exception>
#include <string>
#include <vector>

namespace vqrlog::db {

namespace {

constexpr std::string_view kSchema =
#include "schema_postgres.inc"
    ;

// A record set's rows go to the server once they pass this size: large enough that the cost
// of one COPY statement per chunk vanishes, small enough that memory stays flat however long
// the log is.
constexpr std::size_t kCopyChunkBytes = std::size_t{1} << 20;

// Seconds to wait for a server that does not answer; the URI's own connect_timeout wins.
constexpr const char* kConnectTimeout = "10";

constexpr std::string_view kMask = "***";

// Other importers wait on this lock until the first one commits, so no two runs can both
// find a month empty and import it. Readers are not blocked.
constexpr const char* kImportLock = "LOCK TABLE \"proxy_access\" IN SHARE ROW EXCLUSIVE MODE";

constexpr const char* kGuardQuery =
    "SELECT EXISTS (SELECT 1 FROM \"proxy_access\""
    " WHERE \"datetime\" >= $1 AND \"datetime\" < $2)";

// The import's tables and index, as a text[] literal for the check that none exists yet.
constexpr const char* kOwnRelations =
    "{proxy_access,proxy_access_datetime,proxy_user,proxy_connection,proxy_error,proxy_reject}";

std::string quoted(std::string_view identifier) {
    return fmt::format("\"{}\"", identifier);
}

std::string_view trimmedEnd(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    return text;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// libpq decodes %XX in every part of a URI, so a message may show a password decoded.
std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
            hexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

struct Span {
    std::size_t begin;
    std::size_t end;
};

// Where passwords stand in `uri`: after "user:" in the user part, and as the value of a
// "password" parameter.
struct PasswordSpans {
    std::vector<Span> spans;
    bool misread = false;  // libpq would take part of the password for host, port or database
};

PasswordSpans findPasswords(std::string_view uri) {
    constexpr auto npos = std::string_view::npos;
    PasswordSpans found;
    const std::size_t scheme = uri.find("://");
    if (scheme == npos) return found;
    const std::size_t start = scheme + 3;
    // libpq ends the user part at the first "@" before any "/". A password holding an
    // unencoded "@" or "/" ends later than libpq thinks, at the last "@" before the host's
    // end or before the query; libpq would show its rest as a host name or port.
    std::size_t at = uri.find_first_of("@/", start);
    bool moved = false;
    if (at != npos && uri[at] == '@') {
        const std::size_t hostEnd = std::min(uri.find_first_of("/?", at + 1), uri.size());
        const std::size_t last = uri.substr(0, hostEnd).rfind('@');
        moved = last != at;
        at = last;
    } else {
        const std::size_t queryStart = std::min(uri.find('?', start), uri.size());
        at = uri.substr(0, queryStart).rfind('@');
        if (at != npos && at < start) at = npos;
        moved = at != npos;
    }
    if (at != npos) {
        const std::size_t colon = uri.find(':', start);
        if (colon < at) {
            found.spans.push_back({colon + 1, at});
            found.misread = moved;
        }
    }
    const std::size_t query = uri.find('?', at == npos ? start : at);
    if (query == npos) return found;
    for (std::size_t pos = query + 1; pos <= uri.size();) {
        std::size_t end = uri.find('&', pos);
        if (end == npos) end = uri.size();
        const std::string_view parameter = uri.substr(pos, end - pos);
        const std::size_t equals = parameter.find('=');
        if (equals != npos && percentDecoded(parameter.substr(0, equals)) == "password")
            found.spans.push_back({pos + equals + 1, end});
        pos = end + 1;
    }
    return found;
}

// A location as messages may show it: the URI with its passwords masked, and every form in
// which a password could turn up in libpq's text, to be masked there too.
class Location {
  public:
    explicit Location(std::string_view uri) : m_uri(uri), m_masked(uri) {
        auto [spans, misread] = findPasswords(uri);
        m_misread = misread;
        std::sort(spans.begin(), spans.end(),
                  [](const Span& a, const Span& b) { return a.begin > b.begin; });
        for (const Span& span : spans) {
            const std::string_view secret = uri.substr(span.begin, span.end - span.begin);
            addSecret(std::string(secret));
            addSecret(percentDecoded(secret));
            m_masked.replace(span.begin, span.end - span.begin, kMask);
        }
    }

    const std::string& uri() const { return m_uri; }
    const std::string& masked() const { return m_masked; }
    bool misread() const { return m_misread; }

    void addSecret(std::string secret) {
        if (secret.empty()) return;
        m_secrets.push_back(std::move(secret));
        // The longest first, so that no part of a longer one is left when a shorter one,
        // contained in it, has been replaced.
        std::sort(m_secrets.begin(), m_secrets.end(),
                  [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    }

    std::string scrub(std::string text) const {
        replaceAll(text, m_uri, m_masked);
        for (const auto& secret : m_secrets) replaceAll(text, secret, kMask);
        return text;
    }

  private:
    std::string m_uri;
    std::string m_masked;
    std::vector<std::string> m_secrets;
    bool m_misread = false;
};

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, ResultDeleter>;

// The rows one record set has collected and not yet sent.
struct CopyBuffer {
    std::string statement;  // COPY "table" ("column", ...) FROM STDIN
    std::string rows;       // COPY text format: columns split by tabs, rows ended by newlines
    bool open = true;       // false once its record set is closed or gone
};

// The connection the database and its record sets share. Record sets may outlive the
// database object; once it is closed, they fail instead of touching a freed handle.
class Connection {
  public:
    Connection(PGconn* handle, Location location)
        : m_handle(handle), m_location(std::move(location)) {}
    ~Connection() { disconnect(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const Location& location() const { return m_location; }
    bool connected() const { return m_handle != nullptr; }
    PGconn* live() const {
        if (!m_handle) throw DatabaseError("the database is closed");
        return m_handle;
    }

    // Ends the connection; the server rolls back an open transaction. Unsent rows are lost.
    void disconnect() {
        if (m_handle) PQfinish(m_handle);
        m_handle = nullptr;
        m_buffers.clear();
    }

    [[noreturn]] void fail(std::string_view context, const PGresult* result = nullptr) const {
        std::string_view message;
        if (result) message = PQresultErrorMessage(result);
        if (message.empty() && m_handle) message = PQerrorMessage(m_handle);
        throw DatabaseError(m_location.scrub(fmt::format("{}: {}", context, trimmedEnd(message))));
    }

    // Runs statements that return no rows; gives the command tag of the last one.
    std::string exec(const char* sql) {
        PgResult result(PQexec(live(), sql));
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) fail(firstLine(sql), result.get());
        return PQcmdStatus(result.get());
    }

    PgResult query(const char* sql, std::initializer_list<const char*> values) {
        const std::vector<const char*> parameters(values);
        PgResult result(PQexecParams(live(), sql, static_cast<int>(parameters.size()), nullptr,
                                     parameters.data(), nullptr, nullptr, 0));
        if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) fail(firstLine(sql), result.get());
        return result;
    }

    std::shared_ptr<CopyBuffer> addBuffer(std::string statement) {
        live();
        auto buffer = std::make_shared<CopyBuffer>();
        buffer->statement = std::move(statement);
        m_buffers.push_back(buffer);
        return buffer;
    }

    // Sends the buffer's rows as one COPY. The rows are gone afterwards, sent or not: after a
    // failure the transaction is lost anyway.
    void send(CopyBuffer& buffer) {
        if (buffer.rows.empty()) return;
        std::string failure;
        PGconn* handle = live();
        PgResult started(PQexec(handle, buffer.statement.c_str()));
        if (PQresultStatus(started.get()) != PGRES_COPY_IN) {
            buffer.rows.clear();
            fail(buffer.statement, started.get());
        }
        started.reset();
        bool sent = true;
        for (std::size_t pos = 0; sent && pos < buffer.rows.size();) {
            const std::size_t size = std::min<std::size_t>(buffer.rows.size() - pos, INT_MAX);
            sent = PQputCopyData(handle, buffer.rows.data() + pos, static_cast<int>(size)) == 1;
            pos += size;
        }
        buffer.rows.clear();
        const bool ended = PQputCopyEnd(handle, sent ? nullptr : "the client could not send") == 1;
        while (PGresult* raw = PQgetResult(handle)) {
            PgResult result(raw);
            const auto status = PQresultStatus(raw);
            if (status == PGRES_COMMAND_OK) continue;
            if (failure.empty()) failure = trimmedEnd(PQresultErrorMessage(raw));
            if (status == PGRES_COPY_IN) break;  // the end never reached the server
        }
        if (!sent || !ended || PQstatus(handle) != CONNECTION_OK) {
            if (failure.empty()) failure = trimmedEnd(PQerrorMessage(handle));
            if (PQstatus(handle) != CONNECTION_OK || PQisBusy(handle)) disconnect();
        }
        if (!failure.empty())
            throw DatabaseError(m_location.scrub(fmt::format("{}: {}", buffer.statement, failure)));
    }

    void sendAll() {
        // Sending may fail half-way; buffers of closed record sets must go either way.
        // A copy: a broken connection empties the list while it is being walked.
        const auto buffers = m_buffers;
        try {
            for (const auto& buffer : buffers) send(*buffer);
        } catch (...) {
            forgetClosed();
            throw;
        }
        forgetClosed();
    }

    void dropAll() {
        for (const auto& buffer : m_buffers) buffer->rows.clear();
        forgetClosed();
    }

    // The record set is done: send what it holds and stop tracking it.
    void close(CopyBuffer& buffer) {
        buffer.open = false;
        try {
            send(buffer);
        } catch (...) {
            forgetClosed();
            throw;
        }
        forgetClosed();
    }

    // The record set is gone without Close: its rows wait for commit or rollback.
    void abandon(CopyBuffer& buffer) {
        buffer.open = false;
        if (buffer.rows.empty()) forgetClosed();
    }

  private:
    static std::string_view firstLine(std::string_view sql) {
        return sql.substr(0, std::min(sql.find('\n'), sql.size()));
    }

    void forgetClosed() {
        std::erase_if(m_buffers,
                      [](const auto& buffer) { return !buffer->open && buffer->rows.empty(); });
    }

    PGconn* m_handle;
    Location m_location;
    std::vector<std::shared_ptr<CopyBuffer>> m_buffers;  // of every record set with rows to send
};

// COPY's text format needs backslash, tab, line feed and carriage return escaped ("\N"
// alone means NULL, which escaping the backslash keeps from happening by accident).
// PostgreSQL text cannot hold U+0000: it becomes U+FFFD, so the row keeps its place and the
// spot stays visible, where refusing it would lose a whole month to one damaged line.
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
            case '\0':
                escape = "\xEF\xBF\xBD";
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

std::string copyStatement(const TableDef& table) {
    std::string columns;
    for (const auto& column : table.columns) {
        if (!columns.empty()) columns += ',';
        columns += quoted(column.name);
    }
    return fmt::format("COPY {} ({}) FROM STDIN", quoted(table.name), columns);
}

class PostgresAppendRecordset final : public Recordset {
  public:
    PostgresAppendRecordset(std::shared_ptr<Connection> connection, const TableDef& table)
        : m_connection(std::move(connection)),
          m_table(table),
          m_buffer(m_connection->addBuffer(copyStatement(table))),
          m_cells(table.columns.size()),
          m_set(table.columns.size(), false) {}
    ~PostgresAppendRecordset() override {
        if (m_buffer->open) m_connection->abandon(*m_buffer);
    }
    PostgresAppendRecordset(const PostgresAppendRecordset&) = delete;
    PostgresAppendRecordset& operator=(const PostgresAppendRecordset&) = delete;

    void AddNew() override { std::fill(m_set.begin(), m_set.end(), false); }
    void Fields(int column, std::string_view text) override {
        std::string& cell = cellOf(column);
        appendCopyText(cell, text);
    }
    void Fields(int column, const DateTime& value) override {
        std::string& cell = cellOf(column);
        cell.resize(19);
        formatStored(value, cell.data());
    }
    void Fields(int column, std::int32_t value) override {
        std::array<char, 16> digits;
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
        cellOf(column).assign(digits.data(), end);
    }
    void Fields(int column, bool value) override { cellOf(column) = value ? 't' : 'f'; }
    void Update() override {
        if (!m_buffer->open) throw DatabaseError(fmt::format("{}: closed", m_table.name));
        m_connection->live();
        std::string& rows = m_buffer->rows;
        for (std::size_t i = 0; i < m_cells.size(); ++i) {
            if (i > 0) rows += '\t';
            if (m_set[i])
                rows += m_cells[i];
            else
                rows += "\\N";
        }
        rows += '\n';
        if (rows.size() >= kCopyChunkBytes) m_connection->send(*m_buffer);
    }
    std::int64_t RecordCount() override { return 0; }
    void Close() override {
        if (m_buffer->open) m_connection->close(*m_buffer);
    }

  private:
    std::string& cellOf(int column) {
        if (column < 0 || static_cast<std::size_t>(column) >= m_cells.size())
            throw DatabaseError(fmt::format("{}: no column {}", m_table.name, column));
        const auto index = static_cast<std::size_t>(column);
        m_set[index] = true;
        m_cells[index].clear();
        return m_cells[index];
    }

    std::shared_ptr<Connection> m_connection;
    const TableDef& m_table;
    std::shared_ptr<CopyBuffer> m_buffer;  // shared with the connection, which sends it
    std::vector<std::string> m_cells;      // the edited row, each column in COPY form
    std::vector<bool> m_set;               // columns given since AddNew; the others are NULL
};

class PostgresPeriodRecordset final : public Recordset {
  public:
    PostgresPeriodRecordset(Connection& connection, const AccessPeriod& period) {
        // Rows still buffered belong to the table as far as the caller knows.
        connection.sendAll();
        const auto from = toStoredText(period.from);
        const auto until = toStoredText(period.until);
        const PgResult result = connection.query(kGuardQuery, {from.c_str(), until.c_str()});
        m_count = std::string_view(PQgetvalue(result.get(), 0, 0)) == "t" ? 1 : 0;
    }

    void AddNew() override { throw DatabaseError("snapshot record sets are read-only"); }
    void Fields(int, std::string_view) override { AddNew(); }
    void Fields(int, const DateTime&) override { AddNew(); }
    void Fields(int, std::int32_t) override { AddNew(); }
    void Fields(int, bool) override { AddNew(); }
    void Update() override { AddNew(); }
    std::int64_t RecordCount() override { return m_count; }
    void Close() override {}

  private:
    std::int64_t m_count = 0;
};

class PostgresDatabase final : public Database {
  public:
    explicit PostgresDatabase(std::shared_ptr<Connection> connection)
        : m_connection(std::move(connection)) {}
    ~PostgresDatabase() override { m_connection->disconnect(); }
    PostgresDatabase(const PostgresDatabase&) = delete;
    PostgresDatabase& operator=(const PostgresDatabase&) = delete;

    std::unique_ptr<Recordset> OpenRecordset(Table table) override {
        return std::make_unique<PostgresAppendRecordset>(m_connection, tableDef(table));
    }
    std::unique_ptr<Recordset> OpenRecordset(const AccessPeriod& period) override {
        return std::make_unique<PostgresPeriodRecordset>(*m_connection, period);
    }

    void beginImport() override {
        m_connection->sendAll();  // rows appended before the import are not part of it
        // Read committed: once the lock is ours, the guard sees what earlier importers
        // committed while we waited, whatever the server's default isolation is.
        m_connection->exec("BEGIN ISOLATION LEVEL READ COMMITTED");
        try {
            m_connection->exec(kImportLock);
        } catch (const DatabaseError&) {
            if (inTransaction()) m_connection->exec("ROLLBACK");
            throw;
        }
    }
    void commit() override {
        if (!inTransaction()) throw DatabaseError("no import transaction to commit");
        m_connection->sendAll();
        // After an error the server answers COMMIT with a rollback, and says so only in the tag.
        if (m_connection->exec("COMMIT") != "COMMIT")
            throw DatabaseError("the import transaction had failed and was rolled back");
    }
    void rollback() override {
        m_connection->dropAll();
        if (inTransaction()) m_connection->exec("ROLLBACK");
    }
    bool inTransaction() const override {
        if (!m_connection->connected()) return false;
        const auto status = PQtransactionStatus(m_connection->live());
        return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
    }

    // Outside an import, rows still buffered are sent first; inside one, closing rolls it back.
    void Close() override {
        if (!m_connection->connected()) return;
        std::exception_ptr failure;
        if (!inTransaction()) {
            try {
                m_connection->sendAll();
            } catch (...) {
                failure = std::current_exception();
            }
        }
        m_connection->disconnect();
        if (failure) std::rethrow_exception(failure);
    }

  private:
    std::shared_ptr<Connection> m_connection;
};

void ignoreNotice(void*, const char*) {}

Result<std::shared_ptr<Connection>> connect(std::string_view uriText) {
    Location location(uriText);
    constexpr std::string_view kUnencodedPassword =
        "the password is not valid in a URI (percent-encode characters such as @ / : ? & %)";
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
    for (const PQconninfoOption* option = options; option->keyword; ++option)
        if (std::string_view(option->keyword) == "password" && option->val)
            location.addSecret(option->val);
    PQconninfoFree(options);

    // The URI comes last, so that its own settings win over these defaults.
    const std::array<const char*, 4> keywords = {"connect_timeout", "fallback_application_name",
                                                 "dbname", nullptr};
    const std::array<const char*, 4> values = {kConnectTimeout, "vqrlog", location.uri().c_str(),
                                               nullptr};
    PGconn* handle = PQconnectdbParams(keywords.data(), values.data(), 1);
    const std::string masked = location.masked();
    auto connection = std::make_shared<Connection>(handle, std::move(location));
    if (!handle) return fail(fmt::format("{}: out of memory", masked));
    if (PQstatus(handle) != CONNECTION_OK)
        return fail(connection->location().scrub(
            fmt::format("{}: {}", masked, trimmedEnd(PQerrorMessage(handle)))));
    // Notices ("there is no transaction in progress") are no failures; errors come as such.
    PQsetNoticeProcessor(handle, ignoreNotice, nullptr);
    // The importers give every text as UTF-8.
    if (PQsetClientEncoding(handle, "UTF8") != 0)
        return fail(connection->location().scrub(
            fmt::format("{}: {}", masked, trimmedEnd(PQerrorMessage(handle)))));
    return connection;
}

}  // namespace

bool isPostgresUri(std::string_view location) {
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

std::string maskedUri(std::string_view uri) {
    return Location(uri).masked();
}

std::string_view postgresSchema() {
    return kSchema;
}

Result<std::unique_ptr<Database>> openPostgresDatabase(std::string_view uri) {
    auto connection = connect(uri);
    if (!connection) return fail(connection.error());
    return std::unique_ptr<Database>(std::make_unique<PostgresDatabase>(connection.value()));
}

Result<bool> createPostgresDatabase(std::string_view uri) {
    auto connected = connect(uri);
    if (!connected) return fail(connected.error());
    Connection& connection = *connected.value();
    const std::string& masked = connection.location().masked();
    try {
        // One transaction: the tables appear all together or not at all.
        connection.exec("BEGIN");
        const PgResult existing = connection.query(
            "SELECT c.relname FROM pg_catalog.pg_class c"
            " JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
            " WHERE n.nspname = current_schema() AND c.relname = ANY ($1::text[])"
            " ORDER BY c.relname",
            {kOwnRelations});
        if (PQntuples(existing.get()) > 0) {
            std::string names;
            for (int row = 0; row < PQntuples(existing.get()); ++row) {
                if (!names.empty()) names += ", ";
                names += PQgetvalue(existing.get(), row, 0);
            }
            connection.exec("ROLLBACK");
            return fail(fmt::format("{}: holds {} already", masked, names));
        }
        connection.exec(std::string(kSchema).c_str());
        connection.exec("COMMIT");
    } catch (const DatabaseError& error) {
        return fail(fmt::format("{}: {}", masked, error.what()));
    }
    return true;
}

}  // namespace vqrlog::db
