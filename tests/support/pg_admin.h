#pragma once
// A plain connection to the test server of the tests' own, to prepare a schema and read back
// what the code under test stored there without going through that code.

#include <optional>
#include <string>
#include <vector>

struct pg_conn;

namespace vqrlog::testing {

using PgValue = std::optional<std::string>;  // empty for NULL
using PgRows = std::vector<std::vector<PgValue>>;

class PgAdmin {
  public:
    // Throws when the server cannot be reached.
    explicit PgAdmin(const std::string& uri);
    ~PgAdmin();
    PgAdmin(const PgAdmin&) = delete;
    PgAdmin& operator=(const PgAdmin&) = delete;

    // Each of these throws on any error.
    void exec(const std::string& sql);
    PgRows query(const std::string& sql);
    // Each row as its columns' text joined by "|", NULL as "NULL": the shape SQLite's rows
    // take in the tests, so that one check reads both backends.
    std::vector<std::string> queryJoined(const std::string& sql);
    // The first column of the first row, NULL as "NULL".
    std::string value(const std::string& sql);

  private:
    pg_conn* m_handle;
};

}  // namespace vqrlog::testing
