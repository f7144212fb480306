// The report's reads from a PostgreSQL server: one read-only transaction, rows streamed one
// at a time (single-row mode), so that memory stays flat however large the month is.

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <string>
#include <vector>

#include "db/postgres_connection.h"
#include "db/query.h"

namespace vqrlog::db {

namespace {

class PgRow final : public Row {
  public:
    explicit PgRow(const PGresult* result) : m_result(result) {}
    int columns() const override { return PQnfields(m_result); }
    bool isNull(int column) const override { return PQgetisnull(m_result, 0, column) == 1; }
    std::string_view text(int column) const override {
        return {PQgetvalue(m_result, 0, column),
                static_cast<std::size_t>(PQgetlength(m_result, 0, column))};
    }
    std::int64_t integer(int column) const override {
        const std::string_view value = text(column);
        std::int64_t number = 0;
        std::from_chars(value.data(), value.data() + value.size(), number);
        return number;
    }

  private:
    const PGresult* m_result;
};

class PostgresQueryDatabase final : public QueryDatabase {
  public:
    explicit PostgresQueryDatabase(std::shared_ptr<Connection> connection)
        : m_connection(std::move(connection)), m_handle(m_connection->live()) {}

    Engine engine() const override { return Engine::PostgreSQL; }

    // Settings and the snapshot's transaction; an error names the server, masked.
    std::string prepare() {
        // The report reads date-times as text; ISO gives the stored form on any server.
        for (const char* sql :
             {"SET DateStyle = ISO", "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"}) {
            const PgResult result(PQexec(m_handle, sql));
            if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
                return failure(serverSays(result.get(), m_handle));
        }
        return {};
    }

    void forEachRow(const std::string& sql, const std::vector<std::string>& params,
                    const std::function<void(const Row&)>& onRow) override {
        std::vector<const char*> values;
        for (const auto& param : params) values.push_back(param.c_str());
        if (PQsendQueryParams(m_handle, sql.c_str(), static_cast<int>(values.size()), nullptr,
                              values.data(), nullptr, nullptr, 0) != 1)
            throw QueryError(errorText());
        PQsetSingleRowMode(m_handle);
        std::string failed;
        // Every result is taken, also after a failure, so the connection is ready again.
        while (PGresult* raw = PQgetResult(m_handle)) {
            const PgResult result(raw);
            const auto status = PQresultStatus(raw);
            if (status == PGRES_SINGLE_TUPLE) {
                if (failed.empty()) onRow(PgRow(raw));
            } else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && failed.empty()) {
                failed = failure(serverSays(raw, m_handle));
            }
        }
        if (!failed.empty()) throw QueryError(failed);
    }

    bool hasTable(std::string_view name) override {
        bool found = false;
        forEachRow("SELECT 1 WHERE to_regclass($1) IS NOT NULL", {fmt::format("\"{}\"", name)},
                   [&](const Row&) { found = true; });
        return found;
    }

    std::string errorText() const { return failure(serverSays(nullptr, m_handle)); }

  private:
    // `why` after the location, with every form of the password masked.
    std::string failure(std::string_view why) const {
        const auto& location = m_connection->location();
        return location.scrub(fmt::format("{}: {}", location.masked(), why));
    }

    std::shared_ptr<Connection> m_connection;
    PGconn* m_handle;
};

}  // namespace

Result<std::unique_ptr<QueryDatabase>> openPostgresQueryDatabase(std::string_view uri) {
    auto connected = connect(uri, "vqrlog-report");
    if (!connected) return fail(connected.error());
    auto database = std::make_unique<PostgresQueryDatabase>(std::move(connected.value()));
    if (auto error = database->prepare(); !error.empty()) return fail(error);
    return std::unique_ptr<QueryDatabase>(std::move(database));
}

}  // namespace vqrlog::db
