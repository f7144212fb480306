// vqrlog-sqlexec DB FILE: runs the SQL in FILE on the database DB with the SQLite that vqrlog's
// programs are built with, so that a benchmark can give that engine a job the sqlite3 shell
// (Debian's engine) does too. Exit status 0 when every statement ran, 1 otherwise.
// vqrlog-sqlexec --version: that SQLite's version.
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::printf("%s\n", sqlite3_libversion());
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: vqrlog-sqlexec DB FILE\n");
        return 2;
    }
    std::ifstream file(argv[2], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "vqrlog-sqlexec: cannot read %s\n", argv[2]);
        return 1;
    }
    std::ostringstream sql;
    sql << file.rdbuf();
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(argv[1], &handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "vqrlog-sqlexec: %s\n", sqlite3_errmsg(handle));
        sqlite3_close(handle);
        return 1;
    }
    char* message = nullptr;
    const int rc = sqlite3_exec(handle, sql.str().c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) std::fprintf(stderr, "vqrlog-sqlexec: %s\n", message ? message : "?");
    sqlite3_free(message);
    sqlite3_close(handle);
    return rc == SQLITE_OK ? 0 : 1;
}
