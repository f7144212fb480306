#pragma once
// The connection the PostgreSQL backend and its record sets share, and the COPY stream through
// which appended rows reach the server.
//
// One COPY holds the connection at a time: the record set that has it streams its rows, the
// others collect theirs until they fill a buffer or close. Every row has reached the server
// after its record set's Close, and before any query, commit or Close of the database; rows of
// a record set dropped without Close are sent at commit and dropped at rollback. A row the
// server refuses fails the Close or commit after it, and the import's transaction with it.

#include <libpq-fe.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "db/database.h"
#include "db/postgres_location.h"
#include "db/tables.h"

namespace vqrlog::db {

// A record set whose rows wait while another one's COPY holds the connection sends them as
// a COPY of their own once they pass this size: large enough that the cost of one COPY
// statement vanishes, small enough that memory stays flat however long the log is.
inline constexpr std::size_t kCopyChunkBytes = std::size_t{1} << 20;
// Rows go into an open COPY in slices of this size, not one call per row.
inline constexpr std::size_t kStreamSliceBytes = std::size_t{64} << 10;

// Rows go in COPY's binary format where a table's columns have the schema's types: the
// server takes numbers and date-times as they are, instead of parsing each one from text.
// Each field is its length and its bytes, big-endian; a text field's bytes are the text's.
// Elsewhere rows go in COPY's text format. What opens and closes a binary COPY: the
// signature, no flags, no header extension; a field count of -1.
inline constexpr std::string_view kCopyBinaryHeader{"PGCOPY\n\377\r\n\0\0\0\0\0\0\0\0\0", 19};
inline constexpr std::string_view kCopyBinaryTrailer{"\377\377", 2};

// `text` without the line ends and blanks that close libpq's messages.
std::string_view trimmedEnd(std::string_view text);

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, ResultDeleter>;

// The rows one record set has collected and not yet sent.
struct CopyBuffer {
    std::string_view table;  // for messages
    std::string statement;   // COPY "table" ("column", ...) FROM STDIN [(FORMAT binary)]
    std::string rows;        // in COPY's binary or text format, as `binary` says
    bool binary = false;     // the stream needs the binary format's header and trailer
    bool open = true;        // false once its record set is closed or gone
};

// The connection the database and its record sets share. Record sets may outlive the
// database object; once it is closed, they fail instead of touching a freed handle.
class Connection {
  public:
    Connection(PGconn* handle, PostgresLocation location)
        : m_handle(handle), m_location(std::move(location)) {}
    // A waiter to tell while execWaiting waits; null to wait without a word.
    void setWaiter(BusyWaiter* waiter) { m_waiter = waiter; }
    ~Connection() { disconnect(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const PostgresLocation& location() const { return m_location; }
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

    // Like exec, for a statement that may wait for another program's lock: the waiter is
    // told while it waits, and when it throws, the statement is cancelled on the server and
    // the exception passes on (the transaction is then in error and must be rolled back).
    std::string execWaiting(const char* sql);

    PgResult query(const char* sql, std::initializer_list<const char*> values) {
        finishStream();
        const std::vector<const char*> parameters(values);
        PgResult result(PQexecParams(live(), sql, static_cast<int>(parameters.size()), nullptr,
                                     parameters.data(), nullptr, nullptr, 0));
        if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) fail(firstLine(sql), result.get());
        return result;
    }

    // Runs one statement with its parameters bound (null: NULL); gives its rows, if any.
    PgResult run(const char* sql, const std::vector<const char*>& parameters) {
        finishStream();
        PgResult result(PQexecParams(live(), sql, static_cast<int>(parameters.size()), nullptr,
                                     parameters.data(), nullptr, nullptr, 0));
        const auto status = PQresultStatus(result.get());
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            fail(firstLine(sql), result.get());
        return result;
    }

    // Whether `table`'s columns on the server (with import_id when `withImportId`) are of the
    // types the import's schema gives them (asked once per table and connection): only then
    // may its rows go in binary format. A table made otherwise (a date-time column of type
    // text, say) gets text, which the server converts as it always did.
    bool takesBinary(const TableDef& table, bool withImportId);

    std::shared_ptr<CopyBuffer> addBuffer(std::string_view table, std::string statement,
                                          bool binary) {
        live();
        auto buffer = std::make_shared<CopyBuffer>();
        buffer->table = table;
        buffer->statement = std::move(statement);
        buffer->binary = binary;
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
        if (buffer->binary) putData(*buffer, kCopyBinaryHeader);
    }

    void putRows(CopyBuffer& buffer) {
        putData(buffer, buffer.rows);
        buffer.rows.clear();
    }

    void putData(CopyBuffer& buffer, std::string_view data) {
        PGconn* handle = live();
        for (std::size_t pos = 0; pos < data.size();) {
            const std::size_t size = std::min<std::size_t>(data.size() - pos, INT_MAX);
            if (PQputCopyData(handle, data.data() + pos, static_cast<int>(size)) != 1) {
                // Only a broken connection refuses data; nothing more can be done on it.
                const std::string message(trimmedEnd(PQerrorMessage(handle)));
                disconnect();
                buffer.rows.clear();
                throw DatabaseError(m_location.scrub(fmt::format("{}: {}", buffer.table, message)));
            }
            pos += size;
        }
    }

    // Ends the open COPY, if any, and reports whether the server took its rows.
    void finishStream() {
        if (!m_streaming) return;
        const auto buffer = std::move(m_streaming);
        m_streaming.reset();
        putRows(*buffer);
        if (buffer->binary) putData(*buffer, kCopyBinaryTrailer);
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

    void awaitResult(const char* sql);
    void cancelStatement();

    PGconn* m_handle;
    PostgresLocation m_location;
    BusyWaiter* m_waiter = nullptr;
    // takesBinary's answers: the table, whether its own columns have the schema's types, and
    // whether its import_id is an integer.
    struct ColumnTypes {
        std::string_view table;
        bool columns;
        bool importId;
    };
    std::vector<ColumnTypes> m_columnTypes;
    std::vector<std::shared_ptr<CopyBuffer>> m_buffers;  // of every record set with rows to send
    std::shared_ptr<CopyBuffer> m_streaming;             // the one whose COPY is open
};

// Opens a connection; the error says why it failed, in the user's language with libpq's own
// text after it, and never shows the password. `program` names the connection on the server
// unless the URI names it itself.
Result<std::shared_ptr<Connection>> connect(std::string_view uri, const char* program = "vqrlog");

// COPY's text format needs backslash, tab, line feed and carriage return escaped ("\N"
// alone means NULL, which escaping the backslash keeps from happening by accident). `text` is
// in the stored form already (UTF-8 without NUL, which the server could not take).
void appendCopyText(std::string& out, std::string_view text);

// A timestamp field's value in COPY's binary format: microseconds since 2000-01-01 00:00:00.
// A date-time that is no real one (30 February) gives a value beyond the type's range, which
// the server refuses as it refuses such a date written as text.
std::int64_t copyTimestamp(const DateTime& value);

// COPY "table" ("column", ..., "import_id" when `withImportId`) FROM STDIN, in binary format
// when `binary`
std::string copyStatement(const TableDef& table, bool withImportId = false, bool binary = false);

}  // namespace vqrlog::db
