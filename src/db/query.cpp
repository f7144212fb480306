/*
 * Turns a backend's row-by-row forEachRow into owned rows held in memory, and picks the backend
 * that a location calls for.
 */
#include "db/query.h"

#include <fmt/format.h>

#include <variant>

#include "db/location.h"

namespace vqrlog::db {

std::vector<SqlRow> QueryDatabase::execute(std::string_view sql,
                                           std::span<const SqlValue> parameters) {
    std::vector<std::string> texts;
    for (const auto& parameter : parameters) {
        // Both backends take parameters as text, so the number -7 is bound as "-7".
        if (const auto* number = std::get_if<std::int64_t>(&parameter))
            texts.push_back(fmt::format("{}", *number));
        else if (const auto* text = std::get_if<std::string>(&parameter))
            texts.push_back(*text);
        else
            throw QueryError("a NULL parameter can't be bound as text");
    }
    std::vector<SqlRow> rows;
    forEachRow(std::string(sql), texts, [&](const Row& row) {
        // Each cell is copied into a string of its own, since the view that row.text() gives ends
        // with the callback; NULL becomes an empty optional, distinct from empty text.
        SqlRow& out = rows.emplace_back();
        for (int column = 0; column < row.columns(); ++column) {
            if (row.isNull(column))
                out.emplace_back();
            else
                out.emplace_back(std::string(row.text(column)));
        }
    });
    return rows;
}

Result<std::unique_ptr<QueryDatabase>> openQueryDatabase(std::string_view given) {
    const auto location = readLocation(given);
    if (location.server) return openPostgresQueryDatabase(location.text);
    return openSqliteQueryDatabase(location.text);
}

}  // namespace vqrlog::db
