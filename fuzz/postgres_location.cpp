// The PostgreSQL location against libpq's own reading of it (PQconninfoParse): what a
// message shows of a location never holds the password libpq reads from it, and a location
// that is not refused shows, read by libpq, every setting unchanged but the password, "***".

#include "db/postgres_location.h"

#include <libpq-fe.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"

using namespace vqrlog;

namespace {

using Settings = std::map<std::string, std::string>;  // keyword -> value, those set only

// libpq's reading of `text` (up to a NUL, as libpq gets it); empty when libpq refuses it.
std::optional<Settings> libpqReading(const std::string& text) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(text.c_str(), &error);
    PQfreemem(error);
    if (!options) return std::nullopt;
    Settings settings;
    for (const PQconninfoOption* option = options; option->keyword; ++option)
        if (option->val) settings[option->keyword] = option->val;
    PQconninfoFree(options);
    return settings;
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

// True when `shown`, made from `uri`, still holds the password libpq reads from it, written
// either way: as often as the location does. The same text may stand elsewhere too,
// as a user name or across a user name and the ":" behind it; masking takes away at least
// the password's own.
bool shows(const std::string& shown, const std::string& uri, const std::string& password) {
    if (password.size() < 4) return false;  // shorter ones turn up in any text by chance
    if (std::string_view("postgresql://***").find(password) != std::string_view::npos) return false;
    // The mask as NULs, which no password libpq reads holds: "uu:*" is no password shown in
    // "postgresql://uu:***@h".
    std::string unmasked = shown;
    for (auto at = unmasked.find("***"); at != std::string::npos; at = unmasked.find("***", at))
        unmasked.replace(at, 3, std::string(3, '\0'));
    // Counted percent-decoded, as libpq reads every part: a password written encoded
    // ("s%4cret") may stand as written elsewhere, in a port libpq reads ("5sLret45").
    const auto decoded = occurrences(percentDecoded(uri), password);
    return decoded > 0 && occurrences(percentDecoded(unmasked), password) >= decoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::string scheme = input.byte() & 1 ? "postgres://" : "postgresql://";
    const std::string uri = scheme + std::string(input.rest());

    const db::PostgresLocation location(uri);
    FUZZ_CHECK(db::maskedUri(uri) == location.masked(), "one masked form");
    const auto original = libpqReading(uri);
    if (!original) return 0;  // refused by libpq; its message is checked by the unit tests
    const auto found = original->find("password");
    const std::string password = found == original->end() ? std::string() : found->second;

    // What a message shows of the location: the masked form, or only the scheme when libpq
    // reads a password the masked form doesn't hide.
    const bool unsafe = !location.masks(password);
    const std::string shown = unsafe ? scheme + "***" : location.masked();
    FUZZ_CHECK(!shows(shown, uri, password), "no message shows the password");
    if (!password.empty() && !unsafe) {
        db::PostgresLocation scrubbing(uri);
        scrubbing.addSecret(password);
        FUZZ_CHECK(!shows(scrubbing.scrub(uri), uri, password) &&
                       !shows(scrubbing.scrub(password), password, password),
                   "a scrubbed message hides it");
    }
    if (location.misread() || unsafe || uri.find('\0') != std::string::npos) return 0;

    // Accepted: the masked form reads as the location does, the password aside.
    const auto masked = libpqReading(location.masked());
    FUZZ_CHECK(masked.has_value(), "libpq reads the masked form of a location it reads");
    auto expected = *original;
    auto got = *masked;
    const auto maskedPassword = got.find("password");
    if (password.empty()) {
        FUZZ_CHECK(maskedPassword == got.end() || maskedPassword->second.empty() ||
                       maskedPassword->second == "***",
                   "no password, or an empty one, shows as none or as ***");
    } else {
        FUZZ_CHECK(maskedPassword != got.end() && maskedPassword->second == "***",
                   "the password shows as ***");
    }
    expected.erase("password");
    got.erase("password");
    FUZZ_CHECK(expected == got, "host, port, database, user and options show unchanged");
    return 0;
}
