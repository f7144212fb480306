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

#include "../importers/text.h"

namespace vqrlog::db {

namespace {

constexpr std::string_view kSchema =
#include "schema_postgres.inc"
    ;

// A record set whose rows wait while another one's COPY holds the connection sends them as
// a COPY of their own once they pass this size: large enough that the cost of one COPY
// statement vanishes, small enough that memory stays flat however long the log is.
constexpr std::size_t kCopyChunkBytes = std::size_t{1} << 20;
// Rows go into an open COPY in slices of this size, not one call per row.
constexpr std::size_t kStreamSliceBytes = std::size_t{64} << 10;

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
    std::string_view table;  // for messages
    std::string statement;   // COPY "table" ("column", ...) FROM STDIN
    std::string rows;        // COPY text format: columns split by tabs, rows ended by newlines
    bool open = true;        // false once its record set is closed or gone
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
        m_streaming.reset();
    }

    [[noreturn]] void fail(std::string_view context, const PGresult* result = nullptr) const {
        std::string_view message;
        if (result) message = PQresultErrorMessage(result);
        if (message.empty() && m_handle) message = PQerrorMessage(m_handle);
        throw DatabaseError(m_location.scrub(fmt::format("{}: {}", context, trimmedEnd(message))));
    }

    // Runs statements that return no rows; gives the command tag of the last one.
    std::string exec(const char* sql) {
        finishStream();
        PgResult result(PQexec(live(), sql));
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) fail(firstLine(sql), result.get());
        return PQcmdStatus(result.get());
    }

    PgResult query(const char* sql, std::initializer_list<const char*> values) {
        finishStream();
        const std::vector<const char*> parameters(values);
        PgResult result(PQexecParams(live(), sql, static_cast<int>(parameters.size()), nullptr,
                                     parameters.data(), nullptr, nullptr, 0));
        if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) fail(firstLine(sql), result.get());
        return result;
    }

    std::shared_ptr<CopyBuffer> addBuffer(std::string_view table, std::string statement) {
        live();
        auto buffer = std::make_shared<CopyBuffer>();
        buffer->table = table;
        buffer->statement = std::move(statement);
        m_buffers.push_back(buffer);
        return buffer;
    }

    // Called after each row a record set adds. The record set whose COPY is open streams its
    // rows, so that the server stores them while the next ones are read; one whose rows wait
    // behind it takes the connection over when its buffer is full.
    void rowAdded(const std::shared_ptr<CopyBuffer>& buffer) {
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

    // Makes every row of the buffer reach the server, ending the COPY that holds the
    // connection first. The rows are gone afterwards, sent or not: after a failure the
    // transaction is lost anyway.
    void send(const std::shared_ptr<CopyBuffer>& buffer) {
        if (m_streaming != buffer) {
            finishStream();
            if (buffer->rows.empty()) return;
            startStream(buffer);
        }
        finishStream();
    }

    void sendAll() {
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

    void dropAll() {
        abortStream();
        for (const auto& buffer : m_buffers) buffer->rows.clear();
        forgetClosed();
    }

    // The record set is done: send what it holds and stop tracking it.
    void close(const std::shared_ptr<CopyBuffer>& buffer) {
        buffer->open = false;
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

    void startStream(const std::shared_ptr<CopyBuffer>& buffer) {
        PgResult started(PQexec(live(), buffer->statement.c_str()));
        if (PQresultStatus(started.get()) != PGRES_COPY_IN) {
            buffer->rows.clear();
            fail(buffer->table, started.get());
        }
        m_streaming = buffer;
    }

    void putRows(CopyBuffer& buffer) {
        PGconn* handle = live();
        for (std::size_t pos = 0; pos < buffer.rows.size();) {
            const std::size_t size = std::min<std::size_t>(buffer.rows.size() - pos, INT_MAX);
            if (PQputCopyData(handle, buffer.rows.data() + pos, static_cast<int>(size)) != 1) {
                // Only a broken connection refuses data; nothing more can be done on it.
                const std::string message(trimmedEnd(PQerrorMessage(handle)));
                disconnect();
                buffer.rows.clear();
                throw DatabaseError(m_location.scrub(fmt::format("{}: {}", buffer.table, message)));
            }
            pos += size;
        }
        buffer.rows.clear();
    }

    // Ends the open COPY, if any, and reports whether the server took its rows.
    void finishStream() {
        if (!m_streaming) return;
        const auto buffer = std::move(m_streaming);
        m_streaming.reset();
        putRows(*buffer);
        PGconn* handle = live();
        std::string failure;
        if (PQputCopyEnd(handle, nullptr) != 1) failure = trimmedEnd(PQerrorMessage(handle));
        const std::string result = collectResults();
        if (failure.empty()) failure = result;
        if (!failure.empty())
            throw DatabaseError(m_location.scrub(fmt::format("{}: {}", buffer->table, failure)));
    }

    // Ends the open COPY, if any, so that the server stores none of its rows.
    void abortStream() {
        if (!m_streaming) return;
        m_streaming.reset();
        if (!m_handle) return;
        PQputCopyEnd(m_handle, "the import is rolled back");
        collectResults();  // the failure asked for
    }

    // Reads the results of a COPY just ended; gives the first failure, empty for none.
    std::string collectResults() {
        std::string failure;
        while (PGresult* raw = PQgetResult(m_handle)) {
            PgResult result(raw);
            const auto status = PQresultStatus(raw);
            if (status == PGRES_COMMAND_OK) continue;
            if (failure.empty()) failure = trimmedEnd(PQresultErrorMessage(raw));
            if (status == PGRES_COPY_IN) break;  // the end never reached the server
        }
        if (PQstatus(m_handle) != CONNECTION_OK || PQisBusy(m_handle)) {
            if (failure.empty()) failure = trimmedEnd(PQerrorMessage(m_handle));
            disconnect();
        }
        return failure;
    }

    void forgetClosed() {
        std::erase_if(m_buffers,
                      [](const auto& buffer) { return !buffer->open && buffer->rows.empty(); });
    }

    PGconn* m_handle;
    Location m_location;
    std::vector<std::shared_ptr<CopyBuffer>> m_buffers;  // of every record set with rows to send
    std::shared_ptr<CopyBuffer> m_streaming;             // the one whose COPY is open
};

// COPY's text format needs backslash, tab, line feed and carriage return escaped ("\N"
// alone means NULL, which escaping the backslash keeps from happening by accident).
// PostgreSQL text cannot hold U+0000: it becomes U+FFFD, so the row keeps its place and the
// spot stays visible, where refusing it would lose a whole month to one damaged line.
// Gives false when `text` holds bytes beyond ASCII.
bool appendCopyText(std::string& out, std::string_view text) {
    std::size_t start = 0;
    unsigned char high = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view escape;
        high |= static_cast<unsigned char>(text[i]);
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
    return high < 0x80;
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
          m_buffer(m_connection->addBuffer(table.name, copyStatement(table))),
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
        if (appendCopyText(cell, text) || isValidUtf8(text)) return;
        // The server refuses text that is not UTF-8 (a file name in an older encoding, say),
        // and with it the whole import: read it as Windows-1252, as log lines are.
        std::string converted;
        appendWindows1252AsUtf8(text, converted);
        cell.clear();
        appendCopyText(cell, converted);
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
        m_connection->rowAdded(m_buffer);
    }
    std::int64_t RecordCount() override { return 0; }
    void Close() override {
        if (m_buffer->open) m_connection->close(m_buffer);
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

// The guard: 1 when proxy_access holds a row in `period`, else 0.
std::int64_t countAccessRows(Connection& connection, const AccessPeriod& period) {
    // Rows still buffered belong to the table as far as the caller knows.
    connection.sendAll();
    const auto from = toStoredText(period.from);
    const auto until = toStoredText(period.until);
    const PgResult result = connection.query(kGuardQuery, {from.c_str(), until.c_str()});
    return std::string_view(PQgetvalue(result.get(), 0, 0)) == "t" ? 1 : 0;
}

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
        return std::make_unique<CountedSnapshot>(countAccessRows(*m_connection, period));
    }

    void beginImport() override {
        m_connection->sendAll();  // rows appended before the import are not part of it
        // Read committed: once the lock is ours, the guard sees what earlier importers
        // committed while we waited, whatever the server's default isolation is.
        m_connection->exec("BEGIN ISOLATION LEVEL READ COMMITTED");
        m_importOpen = true;
        try {
            m_connection->exec(kImportLock);
        } catch (const DatabaseError&) {
            rollback();
            throw;
        }
    }
    void commit() override {
        if (!inTransaction()) throw DatabaseError("no import transaction to commit");
        m_connection->sendAll();
        m_importOpen = false;
        // After an error the server answers COMMIT with a rollback, and says so only in the tag.
        if (m_connection->exec("COMMIT") != "COMMIT")
            throw DatabaseError("the import transaction had failed and was rolled back");
    }
    void rollback() override {
        m_connection->dropAll();
        m_importOpen = false;
        if (inTransaction()) m_connection->exec("ROLLBACK");
    }
    bool inTransaction() const override {
        if (!m_connection->connected()) return false;
        switch (PQtransactionStatus(m_connection->live())) {
            case PQTRANS_INTRANS:
            case PQTRANS_INERROR:
                return true;
            case PQTRANS_ACTIVE:  // a COPY is open; it may be one outside an import
                return m_importOpen;
            default:
                return false;
        }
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
    bool m_importOpen = false;  // between beginImport and commit or rollback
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
