/*
 * Runs SQL over one libpq connection, held from constructor to destructor, and turns failures into
 * exceptions. Each statement goes through query, which copies the result into strings so that the
 * rows outlive it; the other calls discard, join or pick from those rows.
 */
#include "support/pg_admin.h"

#include <libpq-fe.h>

#include <cstddef>
#include <stdexcept>
#include <utility>

namespace vqrlog::testing {

PgAdmin::PgAdmin(const std::string& uri) : m_handle(PQconnectdb(uri.c_str())) {
    if (PQstatus(m_handle) != CONNECTION_OK) {
        // Copied first, since PQfinish frees the text. The destructor does not run when a
        // constructor throws, so the handle must be closed here.
        const std::string message = PQerrorMessage(m_handle);
        PQfinish(m_handle);
        throw std::runtime_error("cannot reach the test server: " + message);
    }
    // DROP ... CASCADE tells what else it dropped; the tests need not hear it.
    PQsetNoticeProcessor(
        m_handle, [](void*, const char*) {}, nullptr);
}

PgAdmin::~PgAdmin() {
    PQfinish(m_handle);
}

void PgAdmin::exec(const std::string& sql) {
    query(sql);
}

PgRows PgAdmin::query(const std::string& sql) {
    PGresult* result = PQexec(m_handle, sql.c_str());
    const auto status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const std::string message = PQresultErrorMessage(result);
        PQclear(result);
        throw std::runtime_error(sql + ": " + message);
    }
    PgRows rows;
    for (int row = 0; row < PQntuples(result); ++row) {
        auto& values = rows.emplace_back();
        // PQgetvalue gives an empty string for NULL as well, so only PQgetisnull can tell the two
        // apart.
        for (int column = 0; column < PQnfields(result); ++column)
            values.push_back(PQgetisnull(result, row, column)
                                 ? PgValue()
                                 : PgValue(PQgetvalue(result, row, column)));
    }
    PQclear(result);
    return rows;
}

std::vector<std::string> PgAdmin::queryJoined(const std::string& sql) {
    std::vector<std::string> joined;
    for (const auto& values : query(sql)) {
        std::string text;
        for (std::size_t column = 0; column < values.size(); ++column) {
            if (column > 0) text += '|';
            text += values[column].value_or("NULL");
        }
        joined.push_back(std::move(text));
    }
    return joined;
}

std::string PgAdmin::value(const std::string& sql) {
    // A statement that yields no row makes at throw std::out_of_range.
    return query(sql).at(0).at(0).value_or("NULL");
}

}  // namespace vqrlog::testing
