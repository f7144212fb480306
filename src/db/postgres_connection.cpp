#include "db/postgres_connection.h"

#include <fmt/format.h>

#include <array>

namespace vqrlog::db {

namespace {

// Seconds to wait for a server that does not answer; the URI's own connect_timeout wins.
constexpr const char* kConnectTimeout = "10";

std::string quoted(std::string_view identifier) {
    return fmt::format("\"{}\"", identifier);
}

void ignoreNotice(void*, const char*) {}

}  // namespace

std::string_view trimmedEnd(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    return text;
}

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

Result<std::shared_ptr<Connection>> connect(std::string_view uriText) {
    PostgresLocation location(uriText);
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

}  // namespace vqrlog::db
