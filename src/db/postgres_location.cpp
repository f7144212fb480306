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
    bool misread = false;  // libpq would read part of the password as something else
};

// The "password" parameters of the query that starts at `query` (at its "?").
void findPasswordParameters(std::string_view uri, std::size_t query, PasswordSpans& found) {
    if (query == std::string_view::npos) return;
    for (std::size_t pos = query + 1; pos <= uri.size();) {
        std::size_t end = uri.find('&', pos);
        if (end == std::string_view::npos) end = uri.size();
        const std::string_view parameter = uri.substr(pos, end - pos);
        const std::size_t equals = parameter.find('=');
        if (equals != std::string_view::npos &&
            percentDecoded(parameter.substr(0, equals)) == "password")
            found.spans.push_back({pos + equals + 1, end});
        pos = end + 1;
    }
}

PasswordSpans findPasswords(std::string_view uri) {
    constexpr auto npos = std::string_view::npos;
    PasswordSpans found;
    const std::size_t scheme = uri.find("://");
    if (scheme == npos) return found;
    const std::size_t start = scheme + 3;
    // libpq ends the user part at the first "@", unless a "/" comes first, and the password
    // at that "@". A password that holds an unencoded "@" or "/" goes on further, and where
    // it ends no one can tell: "u:Xy@Zk/Qw9@host/db" may be the password "Xy@Zk/Qw9" or the
    // password "Xy" with the host "Zk". So with a ":" before the last "@" and that "@" not
    // the one libpq takes, everything from that ":" to the last "@" is taken for the
    // password, and the URI for one libpq would misread.
    const std::size_t firstAt = uri.find('@', start);
    const std::size_t lastAt = uri.rfind('@');
    const std::size_t colon = uri.find(':', start);
    const std::size_t slash = uri.find('/', start);
    if (firstAt == npos) {
        findPasswordParameters(uri, uri.find('?', start), found);
        return found;
    }
    const bool libpqSeesUser = slash == npos || firstAt < slash;
    if (colon < lastAt && (lastAt != firstAt || !libpqSeesUser)) {
        found.spans.push_back({colon + 1, lastAt});
        found.misread = true;
        // The last "@" may stand inside a password parameter; the spans are joined later.
        findPasswordParameters(uri, uri.find('?', start), found);
        return found;
    }
    if (colon < firstAt) found.spans.push_back({colon + 1, firstAt});
    findPasswordParameters(uri, uri.find('?', firstAt), found);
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
    auto [found, misread] = findPasswords(uri);
    m_misread = misread;
    for (const Span& span : found) {
        const std::string_view secret = uri.substr(span.begin, span.end - span.begin);
        addSecret(std::string(secret));
        addSecret(percentDecoded(secret));
    }
    // Overlapping spans become one, masked as a whole.
    std::sort(found.begin(), found.end(),
              [](const Span& a, const Span& b) { return a.begin < b.begin; });
    std::vector<Span> spans;
    for (const Span& span : found) {
        if (!spans.empty() && span.begin <= spans.back().end)
            spans.back().end = std::max(spans.back().end, span.end);
        else
            spans.push_back(span);
    }
    for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
        m_masked.replace(span->begin, span->end - span->begin, kMask);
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
