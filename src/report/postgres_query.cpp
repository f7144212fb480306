// The report's reads from a PostgreSQL server: one read-only transaction, rows streamed one
// at a time (single-row mode), so that memory stays flat however large the month is.

#include <fmt/format.h>
#include <libpq-fe.h>

#include <array>
#include <charconv>
#include <string>
#include <vector>

#include "db/postgres_location.h"
#include "report/query.h"

namespace vqrlog::report {

namespace {

constexpr const char* kConnectTimeout = "10";

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, ResultDeleter>;

std::string_view trimmedEnd(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    return text;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

class PgRow final : public Row {
  public:
    explicit PgRow(const PGresult* result) : m_result(result) {}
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
    PostgresQueryDatabase(PGconn* handle, std::string masked, std::string password)
        : m_handle(handle), m_masked(std::move(masked)), m_password(std::move(password)) {}
    ~PostgresQueryDatabase() override { PQfinish(m_handle); }
    PostgresQueryDatabase(const PostgresQueryDatabase&) = delete;
    PostgresQueryDatabase& operator=(const PostgresQueryDatabase&) = delete;

    // Settings and the snapshot's transaction; an error names the server, masked.
    std::string prepare() {
        // The report reads date-times as text; ISO gives the stored form on any server.
        for (const char* sql : {"SET DateStyle = ISO",
                                "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"}) {
            const PgResult result(PQexec(m_handle, sql));
            if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) return errorText();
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
        std::string failure;
        // Every result is taken, also after a failure, so the connection is ready again.
        while (PGresult* raw = PQgetResult(m_handle)) {
            const PgResult result(raw);
            const auto status = PQresultStatus(raw);
            if (status == PGRES_SINGLE_TUPLE) {
                if (failure.empty()) onRow(PgRow(raw));
            } else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK &&
                       failure.empty()) {
                failure = scrub(std::string(trimmedEnd(PQresultErrorMessage(raw))));
            }
        }
        if (!failure.empty()) throw QueryError(fmt::format("{}: {}", m_masked, failure));
    }

    bool hasTable(std::string_view name) override {
        bool found = false;
        forEachRow("SELECT 1 WHERE to_regclass($1) IS NOT NULL",
                   {fmt::format("\"{}\"", name)}, [&](const Row&) { found = true; });
        return found;
    }

    std::string errorText() const {
        return scrub(fmt::format("{}: {}", m_masked, trimmedEnd(PQerrorMessage(m_handle))));
    }

  private:
    std::string scrub(std::string text) const {
        replaceAll(text, m_password, "***");
        return text;
    }

    PGconn* m_handle;
    std::string m_masked;    // the URI as messages show it
    std::string m_password;  // masked wherever the server's text might echo it
};

}  // namespace

Result<std::unique_ptr<QueryDatabase>> openPostgresQueryDatabase(std::string_view uri) {
    const std::string location(uri);
    const std::string masked = db::maskedUri(uri);
    // libpq's own text of a malformed URI may quote the password: only the masked URI shows.
    char* parseError = nullptr;
    PQconninfoOption* options = PQconninfoParse(location.c_str(), &parseError);
    PQfreemem(parseError);
    if (options == nullptr) return fail(fmt::format("{}: not a valid connection URI", masked));
    std::string password;
    for (const PQconninfoOption* option = options; option->keyword; ++option)
        if (std::string_view(option->keyword) == "password" && option->val)
            password = option->val;
    PQconninfoFree(options);

    // The URI comes last, so that its own settings win over these defaults.
    const std::array<const char*, 4> keywords = {"connect_timeout", "fallback_application_name",
                                                 "dbname", nullptr};
    const std::array<const char*, 4> values = {kConnectTimeout, "vqrlog-report",
                                               location.c_str(), nullptr};
    PGconn* handle = PQconnectdbParams(keywords.data(), values.data(), 1);
    if (handle == nullptr) return fail(fmt::format("{}: out of memory", masked));
    auto database = std::make_unique<PostgresQueryDatabase>(handle, masked, password);
    if (PQstatus(handle) != CONNECTION_OK) return fail(database->errorText());
    if (PQsetClientEncoding(handle, "UTF8") != 0) return fail(database->errorText());
    if (auto error = database->prepare(); !error.empty()) return fail(error);
    return std::unique_ptr<QueryDatabase>(std::move(database));
}

}  // namespace vqrlog::report
