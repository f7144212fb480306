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
#include "db/postgres_copy_format.h"
#include "db/postgres_location.h"
#include "db/tables.h"

namespace vqrlog::db {

// A record set whose rows wait while another one's COPY holds the connection sends them as
// a COPY of their own once they pass this size: large enough that the cost of one COPY
// statement vanishes, small enough that memory stays flat however long the log is.
inline constexpr std::size_t kCopyChunkBytes = std::size_t{1} << 20;
// Rows go into an open COPY in slices of this size, not one call per row.
inline constexpr std::size_t kStreamSliceBytes = std::size_t{64} << 10;

// `text` without the line ends and blanks that close libpq's messages.
std::string_view trimmedEnd(std::string_view text);

// What the server said of a failed statement: "Datenbankserver: " and its own message and detail
// on one line, without the severity and the statement that libpq's whole message repeats;
// without the server's word (a lost connection), what libpq says of `handle`.
std::string serverSays(const PGresult* result, const PGconn* handle);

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
    PGconn* live() const;

    // Ends the connection; the server rolls back an open transaction. Unsent rows are lost.
    void disconnect();

    // Throws a DatabaseError saying what the server said of `result` (or, without one, what
    // libpq says of the connection), after the table it is about when one is given.
    [[noreturn]] void fail(const PGresult* result = nullptr, std::string_view table = {}) const;

    // Runs statements that return no rows; gives the command tag of the last one.
    std::string exec(const char* sql);

    // Like exec for a statement that takes a lock, but false instead of an error when the
    // statement (written with NOWAIT) found the lock held by another program.
    bool execUnlessHeld(const char* sql);

    // Like exec, for a statement that waits for a lock another program was just found to hold
    // (its rows, if any, are dropped):
    // the waiter is told at once, then every few tens of milliseconds while it waits; when it
    // throws, the statement is cancelled on the server and the exception passes on (the
    // transaction is then in error and must be rolled back).
    std::string execWaiting(const char* sql);

    PgResult query(const char* sql, std::initializer_list<const char*> values);

    // Runs one statement with its parameters bound (null: NULL); gives its rows, if any.
    PgResult run(const char* sql, const std::vector<const char*>& parameters);

    // Whether `table`'s columns on the server (with import_id when `withImportId`) are of the
    // types the import's schema gives them (asked once per table and connection): only then
    // may its rows go in binary format. A table made otherwise (a date-time column of type
    // text, say) gets text, which the server converts as it always did.
    bool takesBinary(const TableDef& table, bool withImportId);

    // The buffer of a new record set's rows, sent with `statement` (COPY ... FROM STDIN).
    std::shared_ptr<CopyBuffer> addBuffer(std::string_view table, std::string statement,
                                          bool binary);

    // Called after each row a record set adds. The record set whose COPY is open streams its
    // rows, so that the server stores them while the next ones are read; one whose rows wait
    // behind it takes the connection over when its buffer is full.
    void rowAdded(const std::shared_ptr<CopyBuffer>& buffer);

    // Makes every row of the buffer reach the server, ending the COPY that holds the
    // connection first. The rows are gone afterwards, sent or not: after a failure the
    // transaction is lost anyway.
    void send(const std::shared_ptr<CopyBuffer>& buffer);

    // Every buffer's rows to the server, as send does for one.
    void sendAll();

    // Every buffer's rows dropped, and the open COPY ended without storing any.
    void dropAll();

    // The record set is done: send what it holds and stop tracking it.
    void close(const std::shared_ptr<CopyBuffer>& buffer);

    // The record set is gone without Close: its rows wait for commit or rollback.
    void abandon(CopyBuffer& buffer);

  private:
    void startStream(const std::shared_ptr<CopyBuffer>& buffer);

    void putRows(CopyBuffer& buffer);

    void putData(CopyBuffer& buffer, std::string_view data);

    // Ends the open COPY, if any, and reports whether the server took its rows.
    void finishStream();

    // Ends the open COPY, if any, so that the server stores none of its rows.
    void abortStream();

    // Reads the results of a COPY just ended; gives the first failure, empty for none.
    std::string collectResults();

    void forgetClosed();

    void awaitResult();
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

}  // namespace vqrlog::db
