// A PostgreSQL location against libpq's own reading of it (PQconninfoParse), in each form the
// programs read: a URI (postgresql://, postgres://, the scheme in any case, blanks around it)
// or key=value settings. What a message shows of a location never holds a secret libpq reads
// from it (password, sslpassword, ...); a location that is not refused shows, read by libpq,
// every setting unchanged but the secrets, "***"; and a text libpq reads a secret from is
// never taken for a file's name.

#include "db/postgres_location.h"

#include <libpq-fe.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "db/location.h"
#include "fuzz_support.h"

using namespace vqrlog;

namespace {

// keyword -> value, those set only, and which of them libpq keeps secret.
struct Reading {
    std::map<std::string, std::string> settings;
    std::map<std::string, std::string> secrets;  // with a value that is not empty
};

// libpq's reading of `text` (up to a NUL, as libpq gets it); empty when libpq refuses it.
std::optional<Reading> libpqReading(const std::string& text) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(text.c_str(), &error);
    PQfreemem(error);
    if (!options) return std::nullopt;
    Reading reading;
    for (const PQconninfoOption* option = options; option->keyword; ++option) {
        if (!option->val) continue;
        reading.settings[option->keyword] = option->val;
        if (option->dispchar && option->dispchar[0] == '*' && *option->val)
            reading.secrets[option->keyword] = option->val;
    }
    PQconninfoFree(options);
    return reading;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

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

std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// True when `shown`, made from `location`, still holds `secret` as libpq reads it, written
// either way: as often as the location does. The same text may stand elsewhere too, as a user
// name or across a user name and the ":" behind it; masking takes away at least the secret's
// own.
bool shows(const std::string& shown, const std::string& location, bool uri,
           const std::string& secret) {
    if (secret.size() < 4) return false;  // shorter ones turn up in any text by chance
    if (std::string_view("postgresql://***").find(secret) != std::string_view::npos) return false;
    // The mask as NULs, which no secret libpq reads holds: "uu:*" is no password shown in
    // "postgresql://uu:***@h".
    std::string unmasked = shown;
    for (auto at = unmasked.find("***"); at != std::string::npos; at = unmasked.find("***", at))
        unmasked.replace(at, 3, std::string(3, '\0'));
    // A URI counted percent-decoded, as libpq reads every part of it: a password written
    // encoded ("s%4cret") may stand as written elsewhere, in a port libpq reads ("5sLret45").
    const auto decoded = [&](const std::string& text) { return uri ? percentDecoded(text) : text; };
    const auto inLocation = occurrences(decoded(location), secret);
    return inLocation > 0 && occurrences(decoded(unmasked), secret) >= inLocation;
}

// The location's text from the input: its first byte picks the form, the rest follows it.
std::string locationText(fuzz::Input& input) {
    const std::uint8_t form = input.byte();
    std::string scheme = form & 1 ? "postgres://" : "postgresql://";
    switch (form) {
        case 2:  // key=value settings
            return std::string(input.rest());
        case 3:
            return "  " + std::string(input.rest()) + " ";
        case 4:  // the scheme in the case the next byte's bits give
        case 5:
        case 6:  // the same, with blanks around
        case 7: {
            const std::uint8_t cases = input.byte();
            for (std::size_t i = 0; i + 3 < scheme.size(); ++i)
                if (cases & (1u << (i % 8))) scheme[i] = static_cast<char>(scheme[i] - 'a' + 'A');
            const std::string blanks = form >= 6 ? " " : "";
            return blanks + scheme + std::string(input.rest()) + blanks;
        }
        default:
            return scheme + std::string(input.rest());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::string given = locationText(input);
    const db::DatabaseLocation read = db::readLocation(given);
    if (!read.server) {
        const auto asSettings = libpqReading(given);
        FUZZ_CHECK(!asSettings || asSettings->secrets.empty(),
                   "a text libpq reads a secret from is no file's name");
        return 0;
    }

    const db::PostgresLocation location(given);
    FUZZ_CHECK(location.text() == read.text, "one reading of a location");
    FUZZ_CHECK(db::maskedLocation(given) == location.masked(), "one masked form");
    const auto original = libpqReading(location.text());
    if (!original) return 0;  // refused by libpq; its message is checked by the unit tests

    // What a message shows of the location: the masked form, or only the scheme when libpq
    // reads a secret the masked form doesn't hide.
    bool unsafe = false;
    for (const auto& [keyword, secret] : original->secrets) unsafe |= !location.masks(secret);
    const std::string scheme =
        location.isUri() ? location.text().substr(0, location.text().find("://") + 3) : "";
    const std::string shown = unsafe ? scheme + "***" : location.masked();
    const bool uri = location.isUri();
    for (const auto& [keyword, secret] : original->secrets) {
        FUZZ_CHECK(!shows(shown, location.text(), uri, secret), "no message shows a secret");
        if (unsafe) continue;
        db::PostgresLocation scrubbing(location.text());
        scrubbing.addSecret(secret);
        FUZZ_CHECK(!shows(scrubbing.scrub(location.text()), location.text(), uri, secret) &&
                       !shows(scrubbing.scrub(secret), secret, uri, secret),
                   "a scrubbed message hides it");
    }
    if (location.misread() || unsafe || location.text().find('\0') != std::string::npos) return 0;

    // Accepted: the masked form reads as the location does, the secrets aside.
    const auto masked = libpqReading(location.masked());
    FUZZ_CHECK(masked.has_value(), "libpq reads the masked form of a location it reads");
    auto expected = original->settings;
    auto got = masked->settings;
    for (const auto& keyword : db::secretKeywords()) {
        const auto shownSecret = got.find(keyword);
        if (!original->secrets.contains(keyword)) {
            FUZZ_CHECK(shownSecret == got.end() || shownSecret->second.empty() ||
                           shownSecret->second == "***",
                       "no secret, or an empty one, shows as none or as ***");
        } else {
            FUZZ_CHECK(shownSecret != got.end() && shownSecret->second == "***",
                       "the secret shows as ***");
        }
        expected.erase(keyword);
        got.erase(keyword);
    }
    FUZZ_CHECK(expected == got, "host, port, database, user and options show unchanged");
    return 0;
}
