#include "db/postgres_location.h"

#include <algorithm>

#include "db/location.h"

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

bool isSecretKeyword(std::string_view keyword) {
    const auto& secrets = secretKeywords();
    return std::find(secrets.begin(), secrets.end(), keyword) != secrets.end();
}

// Where passwords stand in a location: in a URI after "user:" in the user part, and as the
// value of a secret parameter; in key=value settings as the value of a secret keyword.
struct PasswordSpans {
    std::vector<Span> spans;
    bool misread = false;  // libpq would read part of the password as something else
};

// The secret parameters of the query that starts at `query` (at its "?").
void findPasswordParameters(std::string_view uri, std::size_t query, PasswordSpans& found) {
    if (query == std::string_view::npos) return;
    for (std::size_t pos = query + 1; pos <= uri.size();) {
        std::size_t end = uri.find('&', pos);
        if (end == std::string_view::npos) end = uri.size();
        const std::string_view parameter = uri.substr(pos, end - pos);
        const std::size_t equals = parameter.find('=');
        if (equals != std::string_view::npos &&
            isSecretKeyword(percentDecoded(parameter.substr(0, equals))))
            found.spans.push_back({pos + equals + 1, end});
        pos = end + 1;
    }
}

// True when every port of `hostPort` ("h1:5432,h2,[::1]:5433") is a number or absent.
bool numericPorts(std::string_view hostPort) {
    std::size_t pos = 0;
    while (pos <= hostPort.size()) {
        std::size_t end = hostPort.find(',', pos);
        if (end == std::string_view::npos) end = hostPort.size();
        std::string_view host = hostPort.substr(pos, end - pos);
        if (host.starts_with('[')) {
            const std::size_t close = host.find(']');
            host = close == std::string_view::npos ? std::string_view() : host.substr(close + 1);
        }
        const std::size_t colon = host.find(':');
        if (colon != std::string_view::npos &&
            host.find_first_not_of("0123456789", colon + 1) != std::string_view::npos)
            return false;
        pos = end + 1;
    }
    return true;
}

// Where the hosts and ports that start at `hostStart` end, as libpq reads them: at the "/" or
// "?" after the last one. An IPv6 address in brackets may hold any of ":/?,".
std::size_t hostsEnd(std::string_view uri, std::size_t pos) {
    const auto endOr = [&](std::size_t at) {
        return at == std::string_view::npos ? uri.size() : at;
    };
    for (;;) {
        if (pos < uri.size() && uri[pos] == '[') {
            const std::size_t close = uri.find(']', pos);
            if (close == std::string_view::npos) return uri.size();  // libpq refuses it
            pos = close + 1;
        } else {
            pos = endOr(uri.find_first_of(":/?,", pos));
        }
        if (pos < uri.size() && uri[pos] == ':') pos = endOr(uri.find_first_of("/?,", pos));
        if (pos < uri.size() && uri[pos] == ',') {
            ++pos;
            continue;
        }
        return pos;
    }
}

// Where passwords stand in `uri`, read the way libpq reads a URI: the user part ends at the
// first "@" that comes before any "/", the password is what follows its first ":", the
// hosts and ports end at "/" or "?" outside brackets, the database at "?", and the query's
// parameters are split at "&" and "=".
PasswordSpans findPasswords(std::string_view uri) {
    constexpr auto npos = std::string_view::npos;
    PasswordSpans found;
    const std::size_t scheme = uri.find("://");
    if (scheme == npos) return found;
    const std::size_t start = scheme + 3;

    std::size_t hostStart = start;
    const std::size_t userEnd = uri.find_first_of("@/", start);
    if (userEnd != npos && uri[userEnd] == '@') {
        const std::string_view userInfo = uri.substr(start, userEnd - start);
        const std::size_t colon = userInfo.find(':');
        if (colon != npos) found.spans.push_back({start + colon + 1, userEnd});
        // "host?user=me@corp&password=..." gives libpq the user "host?user=me" and the host
        // "corp&password=...", where the writer meant a query.
        const std::size_t question = userInfo.find('?');
        if (question != npos && userInfo.find('=', question) != npos) found.misread = true;
        hostStart = userEnd + 1;
    }
    const std::size_t pathStart = hostsEnd(uri, hostStart);
    const std::size_t query =
        pathStart < uri.size() && uri[pathStart] == '?' ? pathStart : uri.find('?', pathStart);
    const std::size_t beforeQuery = query == npos ? uri.size() : query;
    const std::string_view hostPort = uri.substr(hostStart, pathStart - hostStart);
    const std::string_view path = uri.substr(pathStart, beforeQuery - pathStart);

    // A password holding an unencoded "@" or "/" goes on past where libpq ends it, and where
    // it was meant to end no one can tell: "u:Xy@Zk/Qw9@host/db" may be the password
    // "Xy@Zk/Qw9" or the password "Xy" with the host "Zk". A host never holds an "@"; a
    // database may, unless a ":" before it could have begun a password: one in the user
    // part, or one in the host part that is followed by no port number.
    const bool atInHost = hostPort.find('@') != npos;
    const bool atInPath = path.find('@') != npos;
    const bool colonInUser = !found.spans.empty();
    if (atInHost || (atInPath && (colonInUser || !numericPorts(hostPort)))) {
        found.misread = true;
        const std::size_t firstColon = uri.find(':', start);
        const std::size_t lastAt = uri.rfind('@', beforeQuery - 1);
        if (firstColon != npos && lastAt != npos && firstColon < lastAt)
            found.spans.push_back({firstColon + 1, lastAt});
    }
    findPasswordParameters(uri, query, found);
    // Where the writer meant a query that libpq does not see as one, its password is masked
    // all the same; and libpq reads that password as part of a user name or a host, which
    // connecting would show: the text reads two ways.
    const std::size_t writtenQuery = uri.find('?', start);
    if (writtenQuery != query) {
        PasswordSpans meant;
        findPasswordParameters(uri, writtenQuery, meant);
        for (const Span& span : meant.spans) {
            const auto same = [&](const Span& s) { return s.begin == span.begin; };
            if (std::none_of(found.spans.begin(), found.spans.end(), same)) {
                found.spans.push_back(span);
                found.misread = true;
            }
        }
    }
    return found;
}

// libpq's white space between settings (isspace in the C locale).
bool isSettingSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::size_t skipSpace(std::string_view text, std::size_t pos) {
    while (pos < text.size() && isSettingSpace(text[pos])) ++pos;
    return pos;
}

// True when a setting ("word=", blanks allowed before the "=") begins at `pos`.
bool settingBeginsAt(std::string_view text, std::size_t pos) {
    std::size_t end = pos;
    while (end < text.size() && isWordCharacter(text[end])) ++end;
    if (end == pos) return false;
    end = skipSpace(text, end);
    return end < text.size() && text[end] == '=';
}

// Where the secret values stand in key=value settings, read as libpq's parser reads them: a
// keyword up to "=" or white space, then "=", then a value up to white space, or in single
// quotes; a backslash takes the character after it as it is, in either. A secret value that
// libpq ends at white space followed by more than a setting ("password=Grün 42 host=h") was
// meant to go on: the text reads two ways, and all up to the next setting is masked.
PasswordSpans findSecretSettings(std::string_view text) {
    PasswordSpans found;
    for (std::size_t pos = skipSpace(text, 0); pos < text.size(); pos = skipSpace(text, pos)) {
        const std::size_t keywordStart = pos;
        while (pos < text.size() && text[pos] != '=' && !isSettingSpace(text[pos])) ++pos;
        const std::string_view keyword = text.substr(keywordStart, pos - keywordStart);
        pos = skipSpace(text, pos);
        if (pos == text.size() || text[pos] != '=') break;  // libpq refuses the rest
        pos = skipSpace(text, pos + 1);
        const std::size_t valueStart = pos;
        const bool quoted = pos < text.size() && text[pos] == '\'';
        if (quoted) ++pos;
        bool closed = !quoted;
        for (; pos < text.size(); ++pos) {
            if (text[pos] == '\\') {
                if (pos + 1 < text.size()) ++pos;
            } else if (quoted && text[pos] == '\'') {
                closed = true;
                ++pos;
                break;
            } else if (!quoted && isSettingSpace(text[pos])) {
                break;
            }
        }
        if (!isSecretKeyword(keyword)) continue;
        std::size_t valueEnd = pos;
        const std::size_t next = skipSpace(text, pos);
        if (!closed || (next < text.size() && !settingBeginsAt(text, next))) {
            found.misread = true;
            std::size_t end = next;
            while (end < text.size() &&
                   !(isSettingSpace(text[end - 1]) && settingBeginsAt(text, end)))
                ++end;
            while (end > valueEnd && isSettingSpace(text[end - 1])) --end;
            valueEnd = end;
            pos = end;
        }
        found.spans.push_back({valueStart, valueEnd});
    }
    return found;
}

// A secret value of key=value settings as libpq reads it: without its quotes and without the
// backslashes that escape a character.
std::string settingValue(std::string_view value) {
    if (!value.empty() && value.front() == '\'') {
        value.remove_prefix(1);
        if (!value.empty() && value.back() == '\'') value.remove_suffix(1);
    }
    std::string read;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        read += value[i];
    }
    return read;
}

}  // namespace

std::string maskedLocation(std::string_view location) {
    return PostgresLocation(location).masked();
}

PostgresLocation::PostgresLocation(std::string_view location)
    : m_text(readLocation(location).text),
      m_masked(m_text),
      m_uri(m_text.starts_with("postgresql://") || m_text.starts_with("postgres://")) {
    const std::string_view text = m_text;
    const auto scheme = [&] { return text.substr(0, m_uri ? text.find("://") + 3 : 0); };
    // libpq reads a C string: of a location holding a NUL it reads the start only, and the
    // rest, which may repeat the password, is part of no reading. Refused, shown as its scheme.
    if (text.find('\0') != std::string_view::npos) {
        m_misread = true;
        m_masked = std::string(scheme()) + std::string(kMask);
        return;
    }
    auto [found, misread] = m_uri ? findPasswords(text) : findSecretSettings(text);
    m_misread = misread;
    for (const Span& span : found) {
        const std::string_view secret = text.substr(span.begin, span.end - span.begin);
        m_masks.push_back(m_uri ? percentDecoded(secret) : settingValue(secret));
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
    // The secrets are the joined spans: the "p" that libpq would take from "u:p@ss/w0rd@h"
    // is no secret of its own, and every "p" of a message must not become "***".
    for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
        const std::string_view secret = text.substr(span->begin, span->end - span->begin);
        addSecret(std::string(secret));
        addSecret(m_uri ? percentDecoded(secret) : settingValue(secret));
        // libpq ends a quoted value at its closing quote, so the next setting may follow
        // without a blank ("password='a b'sslmode=disable"); the mask, unquoted, needs one.
        const bool settingFollows =
            !m_uri && span->end < text.size() && !isSettingSpace(text[span->end]);
        m_masked.replace(span->begin, span->end - span->begin,
                         settingFollows ? std::string(kMask) + " " : std::string(kMask));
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

bool PostgresLocation::masks(std::string_view password) const {
    return password.empty() || std::find(m_masks.begin(), m_masks.end(), password) != m_masks.end();
}

std::string PostgresLocation::scrub(std::string text) const {
    replaceAll(text, m_text, m_masked);
    for (const auto& secret : m_secrets) replaceAll(text, secret, kMask);
    return text;
}

}  // namespace vqrlog::db
