#pragma once
// A PostgreSQL location as the program's messages may show it: a URI
// "postgresql://user:password@host" (or "postgres://...", any form libpq reads) or key=value
// settings "host=... password=...", with every secret libpq reads from it masked, in the
// location and in whatever form libpq's own messages could repeat it.

#include <string>
#include <string_view>
#include <vector>

namespace vqrlog::db {

// The settings libpq keeps secret, those its PQconndefaults marks "*": "password",
// "sslpassword", and any a newer libpq adds. A build without libpq knows the first two.
const std::vector<std::string>& secretKeywords();

// `location` with every secret, in the URI's user part or as a secret setting, shown as "***".
// Every message of the PostgreSQL backend shows the location this way.
std::string maskedLocation(std::string_view location);

class PostgresLocation {
  public:
    // `location` as db/location.h reads it (blanks around it dropped, the scheme in any case).
    explicit PostgresLocation(std::string_view location);

    // What libpq is given: the location as db/location.h reads it.
    const std::string& text() const { return m_text; }
    const std::string& masked() const { return m_masked; }
    bool isUri() const { return m_uri; }
    // The location reads two ways: libpq would take part of what looks like a password for host,
    // port or database (an "@" or "/" in it that is not percent-encoded), or a query for the
    // user part, or end a secret setting at a blank that the writer meant as part of it. Such
    // a location must not be used.
    bool misread() const { return m_misread; }

    // True when `secret`, as libpq read it from the location, is one that masked() hides: when
    // it is not, libpq read the location otherwise than this module, and no form of it is safe
    // to show.
    bool masks(std::string_view secret) const;

    // A secret learnt elsewhere (libpq's reading of the location), to be masked as well.
    void addSecret(std::string secret);

    // `text` with the location shown masked and every known form of a secret replaced by
    // "***".
    std::string scrub(std::string text) const;

  private:
    std::string m_text;
    std::string m_masked;
    bool m_uri;
    std::vector<std::string> m_secrets;  // longest first
    std::vector<std::string> m_masks;    // each masked span, as libpq reads it
    bool m_misread = false;
};

}  // namespace vqrlog::db
