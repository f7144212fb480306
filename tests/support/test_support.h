#pragma once
// Helpers the tests share: a temporary folder, files written byte for byte, a fresh SQLite
// database with the import's tables, and hooks that record what a user would have seen.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "importers/import_hooks.h"

struct sqlite3;

namespace vqrlog::testing {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

    // Writes `bytes` exactly as given and returns the file's path.
    std::filesystem::path write(std::string_view name, std::string_view bytes) const;

  private:
    std::filesystem::path m_path;
};

// The bytes of a file, "" when it can't be read.
std::string fileBytes(const std::filesystem::path& path);

// `bytes` as gzip compresses them: one member, as logrotate's gzip writes it.
std::string gzipped(std::string_view bytes);

// A new SQLite database with the import's tables, in `dir`.
std::string createTestDatabase(const TempDir& dir, std::string_view name = "test.db");
std::unique_ptr<db::Database> openTestDatabase(const std::string& path);

// Runs a query on a SQLite file and gives each row as its columns joined by "|".
std::vector<std::string> queryRows(const std::string& databasePath, const std::string& sql);
std::int64_t countRows(const std::string& databasePath, const std::string& table);
// Runs statements on a SQLite file; throws on any error.
void executeSql(const std::string& databasePath, const std::string& sql);

// Another program writing in a SQLite file: holds its exclusive lock, so that no one else may
// even read it, until release() or the end of the object.
class SqliteLockHolder {
  public:
    explicit SqliteLockHolder(const std::string& databasePath);
    ~SqliteLockHolder();
    SqliteLockHolder(const SqliteLockHolder&) = delete;
    SqliteLockHolder& operator=(const SqliteLockHolder&) = delete;
    void release();

  private:
    ::sqlite3* m_handle = nullptr;
};

// Names the rows of a parameter table by their `name` field.
struct CaseName {
    template <typename Info>
    std::string operator()(const Info& row) const {
        return row.param.name;
    }
};

class RecordingHooks : public ImportHooks {
  public:
    void letEventsRun(const Counters&) override { ++eventRuns; }
    void unknownMonth(std::string_view file, std::int64_t line) override {
        unknownMonths.push_back(std::string(file) + ":" + std::to_string(line));
    }

    std::int64_t eventRuns = 0;
    std::vector<std::string> unknownMonths;  // "file:line"
};

}  // namespace vqrlog::testing
