/*
 * Builds the files and SQLite databases that tests run on and reads the results back. The import's
 * tables come from db::createDatabase, but queryRows, countRows and executeSql go straight to the
 * sqlite3 library, on a connection that lives only for the call, so a check does not pass through
 * the database layer under test. Paths tie the parts together: createTestDatabase puts a file into
 * a TempDir and returns the path the other helpers take. SqliteLockHolder instead keeps its
 * connection open, and with it the lock.
 */
#include "support/test_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <zlib.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace vqrlog::testing {

std::string gzipped(std::string_view bytes) {
    z_stream stream{};
    // 15 bits of window, and 16 for gzip's header and trailer rather than zlib's.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // A single deflate call has to finish the stream, so the buffer is sized for the worst case up
    // front and cut down to total_out afterwards.
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // Only Z_STREAM_END means that all input was taken and the gzip trailer written; Z_OK would
    // mean the output ran full. The stream is freed first, so the throw leaks nothing.
    if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return out;
}

// A name no other test (nor another test program running beside this one) holds: a folder
// that create_directory makes is this one's alone.
TempDir::TempDir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate =
            std::filesystem::temp_directory_path() / fmt::format("vqrlog-test-{:016x}", random());
        // False means the name is already taken, so another one is drawn; other errors throw from
        // here.
        if (std::filesystem::create_directory(candidate)) {
            m_path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    // With an error code remove_all reports a failure without throwing, which a destructor must
    // not do.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::filesystem::path TempDir::write(std::string_view name, std::string_view bytes) const {
    const auto file = m_path / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
}

std::string fileBytes(const std::filesystem::path& path) {
    // Not through istreambuf_iterator: GCC 12 sees a null dereference in it that isn't there.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // An empty or unreadable file puts nothing in and only sets the fail bit of `bytes`, so the
    // result is "".
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

std::string createTestDatabase(const TempDir& dir, std::string_view name) {
    const auto path = (dir / name).string();
    const auto created = db::createDatabase(path);
    if (!created) throw std::runtime_error("cannot create test database: " + created.error());
    return path;
}

std::unique_ptr<db::Database> openTestDatabase(const std::string& path) {
    auto opened = db::OpenDatabase(path);
    if (!opened) throw std::runtime_error("cannot open test database: " + opened.error());
    return std::move(opened).value();
}

std::vector<std::string> queryRows(const std::string& databasePath, const std::string& sql) {
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(databasePath.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + databasePath);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        // Copied before the close, since the message belongs to the connection.
        std::string message = sqlite3_errmsg(handle);
        sqlite3_close(handle);
        throw std::runtime_error(message + " in " + sql);
    }
    std::vector<std::string> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            if (i > 0) row += '|';
            const auto* text = sqlite3_column_text(stmt, i);
            // A null pointer stands for SQL NULL: a row of 1 and NULL becomes "1|NULL".
            row += text ? reinterpret_cast<const char*>(text) : "NULL";
        }
        rows.push_back(row);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(handle);
    return rows;
}

std::int64_t countRows(const std::string& databasePath, const std::string& table) {
    return std::stoll(queryRows(databasePath, "SELECT count(*) FROM " + table).at(0));
}

void executeSql(const std::string& databasePath, const std::string& sql) {
    sqlite3* handle = nullptr;
    // Without SQLITE_OPEN_CREATE a wrong path is an error rather than a new, empty database.
    if (sqlite3_open_v2(databasePath.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(handle);
        throw std::runtime_error("cannot open " + databasePath);
    }
    char* message = nullptr;
    const int rc = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &message);
    const std::string text = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(handle);
    if (rc != SQLITE_OK) throw std::runtime_error(text + " in " + sql);
}

}  // namespace vqrlog::testing

namespace vqrlog::testing {

SqliteLockHolder::SqliteLockHolder(const std::string& databasePath) {
    // BEGIN EXCLUSIVE takes the lock at once, where a plain BEGIN would wait for the first
    // statement. The destructor does not run when a constructor throws, so the connection is
    // closed here.
    if (sqlite3_open_v2(databasePath.c_str(), &m_handle, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK ||
        sqlite3_exec(m_handle, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(m_handle);
        throw std::runtime_error("cannot lock " + databasePath);
    }
}

SqliteLockHolder::~SqliteLockHolder() {
    release();
}

// Clearing the handle makes a second call do nothing, so the destructor may follow an explicit
// release().
void SqliteLockHolder::release() {
    if (!m_handle) return;
    sqlite3_exec(m_handle, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(m_handle);
    m_handle = nullptr;
}

}  // namespace vqrlog::testing
