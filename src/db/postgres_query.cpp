// The report's reads from a PostgreSQL server: one read-only transaction, rows fetched from a
// cursor a batch at a time, so that memory stays flat however large the month is.

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <string>
#include <vector>

#include "db/postgres_connection.h"
#include "db/query.h"

namespace vqrlog::db {

namespace {

// Rows fetched from a cursor at a time: a result per row (libpq's single-row mode) costs more
// than the row's figures, a batch of this many costs a few megabytes at most.
constexpr int kFetchRows = 10000;
// Rows handed over between two looks at what the server sent meanwhile.
constexpr int kTakeInEvery = 1000;

// A PostgreSQL snapshot's name as pg_export_snapshot() gives it: hex digits and dashes.
bool isSnapshotName(std::string_view name) {
    return !name.empty() && name.size() < 64 &&
           name.find_first_not_of("0123456789ABCDEFabcdef-") == std::string_view::npos;
}

class PgRow final : public Row {
  public:
    PgRow(const PGresult* result, int row) : m_result(result), m_row(row) {}
    int columns() const override { return PQnfields(m_result); }
    bool isNull(int column) const override { return PQgetisnull(m_result, m_row, column) == 1; }
    std::string_view text(int column) const override {
        return {PQgetvalue(m_result, m_row, column),
                static_cast<std::size_t>(PQgetlength(m_result, m_row, column))};
    }
    std::int64_t integer(int column) const override {
        const std::string_view value = text(column);
        std::int64_t number = 0;
        std::from_chars(value.data(), value.data() + value.size(), number);
        return number;
    }

  private:
    const PGresult* m_result;
    int m_row;
};

class PostgresQueryDatabase final : public QueryDatabase {
  public:
    PostgresQueryDatabase(std::shared_ptr<Connection> connection, std::string uri)
        : m_connection(std::move(connection)),
          m_handle(m_connection->live()),
          m_uri(std::move(uri)) {}

    Engine engine() const override { return Engine::PostgreSQL; }

    // Settings and the snapshot's transaction, the one named `snapshot` when given; an error
    // names the server, masked.
    std::string prepare(std::string_view snapshot = {}) {
        // The report reads date-times as text; ISO gives the stored form on any server. Every
        // row of a cursor is read: the planner is told so, or it favours plans that give the
        // first rows fast and all of them slowly.
        std::vector<std::string> statements{"SET DateStyle = ISO", "SET cursor_tuple_fraction = 1",
                                            "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"};
        if (!snapshot.empty()) {
            if (!isSnapshotName(snapshot)) return failure("unexpected snapshot name");
            statements.push_back(fmt::format("SET TRANSACTION SNAPSHOT '{}'", snapshot));
        }
        for (const auto& sql : statements) {
            const PgResult result(PQexec(m_handle, sql.c_str()));
            if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
                return failure(serverSays(result.get(), m_handle));
        }
        return {};
    }

    void forEachRow(const std::string& sql, const std::vector<std::string>& params,
                    const std::function<void(const Row&)>& onRow) override {
        // A cursor of its own for each read: one left open by a callback that threw is never
        // in the way of the next.
        const std::string cursor = fmt::format("vqrlog_rows_{}", ++m_cursors);
        std::vector<const char*> values;
        for (const auto& param : params) values.push_back(param.c_str());
        const std::string declare = fmt::format("DECLARE {} NO SCROLL CURSOR FOR {}", cursor, sql);
        expect(PQexecParams(m_handle, declare.c_str(), static_cast<int>(values.size()), nullptr,
                            values.data(), nullptr, nullptr, 0),
               PGRES_COMMAND_OK);
        const std::string fetch = fmt::format("FETCH FORWARD {} FROM {}", kFetchRows, cursor);
        // Each batch is asked for before the one before it is handed over, so that the server
        // makes it while the rows go by, and what it sends is taken in as they do, so that it
        // is not held up by a full socket.
        InFlight inFlight(m_handle);
        send(fetch, inFlight);
        for (;;) {
            const PgResult batch = receive(inFlight, PGRES_TUPLES_OK);
            const int rows = PQntuples(batch.get());
            const bool more = rows == kFetchRows;
            if (more) send(fetch, inFlight);
            for (int row = 0; row < rows; ++row) {
                onRow(PgRow(batch.get(), row));
                if (more && row % kTakeInEvery == 0) PQconsumeInput(m_handle);
            }
            if (!more) break;
        }
        expect(PQexec(m_handle, fmt::format("CLOSE {}", cursor).c_str()), PGRES_COMMAND_OK);
    }

    // The server keeps this connection's snapshot for a second one for as long as this
    // transaction lasts: both read the same rows, whatever is committed meanwhile.
    std::unique_ptr<QueryDatabase> alongside() override {
        std::string snapshot;
        forEachRow("SELECT pg_export_snapshot()", {},
                   [&](const Row& row) { snapshot = row.text(0); });
        auto connected = connect(m_uri, "vqrlog-report");
        if (!connected) return nullptr;
        auto other = std::make_unique<PostgresQueryDatabase>(std::move(connected.value()), m_uri);
        if (!other->prepare(snapshot).empty()) return nullptr;
        return other;
    }

    bool hasTable(std::string_view name) override {
        bool found = false;
        forEachRow("SELECT 1 WHERE to_regclass($1) IS NOT NULL", {fmt::format("\"{}\"", name)},
                   [&](const Row&) { found = true; });
        return found;
    }

  private:
    // A command sent and not yet answered. Whatever ends a read early (a callback that throws)
    // waits for its answer, so that the connection takes the next command.
    struct InFlight {
        explicit InFlight(PGconn* connection) : handle(connection) {}
        ~InFlight() {
            if (!pending) return;
            while (PGresult* rest = PQgetResult(handle)) PQclear(rest);
        }
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;

        PGconn* handle;
        bool pending = false;
    };

    void send(const std::string& sql, InFlight& inFlight) {
        if (PQsendQuery(m_handle, sql.c_str()) != 1)
            throw QueryError(failure(PQerrorMessage(m_handle)));
        inFlight.pending = true;
    }

    // The answer to the command in flight when it has `status`; else a QueryError.
    PgResult receive(InFlight& inFlight, ExecStatusType status) {
        PgResult result(PQgetResult(m_handle));
        // The end of the answer, after which the connection takes another command.
        while (PGresult* rest = PQgetResult(m_handle)) PQclear(rest);
        inFlight.pending = false;
        if (!result || PQresultStatus(result.get()) != status)
            throw QueryError(
                failure(result ? serverSays(result.get(), m_handle) : PQerrorMessage(m_handle)));
        return result;
    }

    // The result when it has `status`; else a QueryError with what the server said.
    PgResult expect(PGresult* raw, ExecStatusType status) const {
        PgResult result(raw);
        if (PQresultStatus(raw) != status) throw QueryError(failure(serverSays(raw, m_handle)));
        return result;
    }

    // `why` after the location, with every form of the password masked.
    std::string failure(std::string_view why) const {
        const auto& location = m_connection->location();
        return location.scrub(fmt::format("{}: {}", location.masked(), why));
    }

    std::shared_ptr<Connection> m_connection;
    PGconn* m_handle;
    std::string m_uri;  // for a second connection
    int m_cursors = 0;
};

}  // namespace

Result<std::unique_ptr<QueryDatabase>> openPostgresQueryDatabase(std::string_view uri) {
    auto connected = connect(uri, "vqrlog-report");
    if (!connected) return fail(connected.error());
    auto database =
        std::make_unique<PostgresQueryDatabase>(std::move(connected.value()), std::string(uri));
    if (auto error = database->prepare(); !error.empty()) return fail(error);
    return std::unique_ptr<QueryDatabase>(std::move(database));
}

}  // namespace vqrlog::db
