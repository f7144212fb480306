#pragma once
// A PostgreSQL location as the program's messages may show it: "postgresql://user:password@host"
// (or "postgres://...", any form libpq reads) with every password masked, in the URI and in
// whatever form libpq's own messages could repeat it.

#include <string>
#include <string_view>
#include <vector>

namespace vqrlog::db {

// True when `location` names a PostgreSQL server rather than a SQLite file.
bool isPostgresUri(std::string_view location);

// `uri` with its password, in the user part or as a "password" parameter, shown as "***".
// Every message of the PostgreSQL backend shows the location this way.
std::string maskedUri(std::string_view uri);

class PostgresLocation {
  public:
    explicit PostgresLocation(std::string_view uri);

    const std::string& uri() const { return m_uri; }
    const std::string& masked() const { return m_masked; }
    // The URI reads two ways: libpq would take part of what looks like a password for host,
    // port or database (an "@" or "/" in it that is not percent-encoded), or a query for the
    // user part. Such a URI must not be used.
    bool misread() const { return m_misread; }

    // True when `password`, as libpq read it from the URI, is one that masked() hides: when
    // it is not, libpq read the URI otherwise than this module, and no form of it is safe to
    // show.
    bool masks(std::string_view password) const;

    // A password learnt elsewhere (libpq's reading of the URI), to be masked as well.
    void addSecret(std::string secret);

    // `text` with the URI shown masked and every known form of a password replaced by "***".
    std::string scrub(std::string text) const;

  private:
    std::string m_uri;
    std::string m_masked;
    std::vector<std::string> m_secrets;  // longest first
    std::vector<std::string> m_masks;    // each masked span, percent-decoded
    bool m_misread = false;
};

}  // namespace vqrlog::db
