#include "db/postgres_location.h"

#include <algorithm>

namespace vqrlog::db {

namespace {

constexpr std::string_view kMask = "***";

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

}  // namespace

bool isPostgresUri(std::string_view location) {
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

std::string maskedUri(std::string_view uri) {
    return PostgresLocation(uri).masked();
}

PostgresLocation::PostgresLocation(std::string_view uri) : m_uri(uri), m_masked(uri) {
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

void PostgresLocation::addSecret(std::string secret) {
    if (secret.empty()) return;
    m_secrets.push_back(std::move(secret));
    // The longest first, so that no part of a longer one is left when a shorter one,
    // contained in it, has been replaced.
    std::sort(m_secrets.begin(), m_secrets.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string PostgresLocation::scrub(std::string text) const {
    replaceAll(text, m_uri, m_masked);
    for (const auto& secret : m_secrets) replaceAll(text, secret, kMask);
    return text;
}

}  // namespace vqrlog::db
