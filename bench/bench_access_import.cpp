// Access-log import speed: our import of a generated access log against (a) a tight loop
// binding already-parsed values into a one-row prepared INSERT in one transaction (ours reads
// and parses as well, but writes 32 rows per INSERT, so it may beat this loop), and (b) the
// sqlite3 shell's .import of the same rows as CSV. Same rows, same schema, same run.
//
//   bench_access_import [--lines N] [--rounds R] [--dir DIR] [--keep]
//
// Each round runs the three in turn, each into a fresh database, with the disk synced
// before each; the best time of each counts, so that the machine's other work and the
// kernel's write-back of earlier files weigh as little as they can.

#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/database.h"
#include "genlogs/log_generator.h"
#include "importers/access_log.h"
#include "importers/import_hooks.h"
#include "importers/line_reader.h"
#include "importers/log_import_frame.h"
#include "platform/memory.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace vqrlog;

// The import reports through these hooks while the clock runs, so empty bodies keep display work
// out of the measured time.
struct QuietHooks : ImportHooks {
    void letEventsRun(const Counters&) override {}
    void unknownMonth(std::string_view, std::int64_t) override {}
};

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// ru_maxrss is a high-water mark of the process that never falls, in KiB on Linux. A reading
// therefore covers whatever ran before it, and must be taken before larger data is loaded.
long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Accepts SQLITE_DONE beside SQLITE_OK because sqlite3_step returns it for a finished INSERT. Any
// other code prints the handle's message and ends the program, since a time from a failed run
// would mean nothing.
void check(int rc, sqlite3* handle) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        fmt::print(stderr, "sqlite: {}\n", sqlite3_errmsg(handle));
        std::exit(1);
    }
}

// Removes what an earlier round left, so that each import starts from a newly created file.
// Removing a file that does not exist is no error.
std::string newDatabase(const std::filesystem::path& dir, const char* name) {
    const auto path = (dir / name).string();
    std::filesystem::remove(path);
    const auto created = db::createDatabase(path);
    if (!created) {
        fmt::print(stderr, "cannot create {}: {}\n", path, created.error());
        std::exit(1);
    }
    return path;
}

// The rows as the parser gives them, with the dates already in their stored form.
struct RawRow {
    AccessRow row;
    std::string datetime;
};

// Quotes the field whether it needs it or not, so a comma in a URL does not split it, and doubles
// quotes inside: a"b becomes "a""b".
std::string csvField(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

double importOurs(const std::filesystem::path& dir, const std::filesystem::path& logFile,
                  Counters& counters) {
    const auto path = newDatabase(dir, "ours.db");
    auto database = std::move(db::OpenDatabase(path)).value();
    QuietHooks hooks;
    // The caller hands in the same counters for each round; resetting them makes the final report
    // show one import's counts and not the sum of the rounds.
    counters = {};
    ImportContext context{*database, counters, hooks, DateOrder::DayMonthYear};
    ::sync();
    const auto start = Clock::now();
    // The transaction opens and commits inside the timed span, as BEGIN and COMMIT do in
    // insertRaw, so both times include the cost of the commit.
    db::ImportTransaction transaction(*database);
    importPAlog(logFile.string(), context, {});
    transaction.commit();
    return seconds(start);
}

double insertRaw(const std::filesystem::path& dir, const std::vector<RawRow>& rows) {
    const auto path = newDatabase(dir, "raw.db");
    sqlite3* handle = nullptr;
    check(sqlite3_open(path.c_str(), &handle), handle);
    // A negative cache_size is an amount in KiB and not a number of pages: -16384 gives 16 MiB.
    check(sqlite3_exec(handle, "PRAGMA cache_size = -16384", nullptr, nullptr, nullptr), handle);
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(handle,
                             "INSERT INTO \"proxy_access\"(\"host\",\"user\",\"datetime\","
                             "\"url\",\"request\",\"protocol\",\"status\",\"size\",\"cached\")"
                             " VALUES(?,?,?,?,?,?,?,?,?)",
                             -1, &insert, nullptr),
          handle);
    // SQLITE_STATIC makes SQLite keep the pointer without copying, so the text must outlive the
    // step. It does: the rows belong to the caller and stay unchanged through the loop.
    const auto text = [&](int column, std::string_view value) {
        sqlite3_bind_text(insert, column, value.data(), static_cast<int>(value.size()),
                          SQLITE_STATIC);
    };
    ::sync();
    const auto start = Clock::now();
    check(sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr), handle);
    for (const auto& raw : rows) {
        const auto& r = raw.row;
        text(1, r.host);
        text(2, r.user);
        text(3, raw.datetime);
        text(4, r.url);
        text(5, r.request);
        text(6, r.protocol);
        sqlite3_bind_int(insert, 7, r.status);
        sqlite3_bind_int(insert, 8, r.size);
        sqlite3_bind_int(insert, 9, r.cached ? 1 : 0);
        check(sqlite3_step(insert), handle);
        // The statement must be reset before it can be bound and run again. Reset keeps the old
        // bindings, which does no harm because the loop binds all nine columns for each row.
        sqlite3_reset(insert);
    }
    check(sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr), handle);
    // Taken before the statement and handle are released. importOurs likewise computes its result
    // before its database object is destroyed, so neither time includes closing.
    const double elapsed = seconds(start);
    sqlite3_finalize(insert);
    sqlite3_close(handle);
    return elapsed;
}

double importWithShell(const std::filesystem::path& dir, const std::filesystem::path& csvFile) {
    const auto path = newDatabase(dir, "shell.db");
    const auto command =
        fmt::format("sqlite3 '{}' '.mode csv' '.import {} proxy_access'", path, csvFile.string());
    ::sync();
    const auto start = Clock::now();
    // The time includes starting a command shell and the sqlite3 program, which must be on the
    // search path. A non-zero result covers both a failed import and a program that could not be
    // started.
    if (std::system(command.c_str()) != 0) {
        fmt::print(stderr, "sqlite3 .import failed\n");
        std::exit(1);
    }
    return seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
    vqrlog::platform::keepFreedMemoryForReuse();  // as the programs do
    std::int64_t lines = 1'000'000;
    int rounds = 3;
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "vqrlog-bench-access";
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that lacks its value fails this test and falls through to the usage text and
        // exit code 2.
        if (arg == "--lines" && i + 1 < argc)
            lines = std::stoll(argv[++i]);
        else if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::stoi(argv[++i]));
        else if (arg == "--dir" && i + 1 < argc)
            dir = argv[++i];
        else if (arg == "--keep")
            keep = true;
        else {
            fmt::print(
                stderr,
                "usage: bench_access_import [--lines N] [--rounds R] [--dir DIR] [--keep]\n");
            return 2;
        }
    }
    std::filesystem::create_directories(dir);
    const auto logFile = dir / "PA_M_03.LOG";

    auto start = Clock::now();
    // The month 3 matches the 03 in the file name, and the fixed seed 42 gives the same lines in
    // each run with the same line count.
    genlogs::writeAccessLog(logFile, lines, 3, 1998, 42);
    fmt::print("generated {} lines ({:.1f} MiB) in {:.2f} s\n", lines,
               static_cast<double>(std::filesystem::file_size(logFile)) / (1 << 20),
               seconds(start));

    // Our import first, so that the peak memory below is its own.
    Counters counters;
    double ours = importOurs(dir, logFile, counters);
    const long ourPeakKiB = peakKiB();

    // Parse everything up front for the raw loop and the CSV file.
    std::vector<std::string> lineStore;
    std::vector<RawRow> rows;
    lineStore.reserve(static_cast<std::size_t>(lines));
    rows.reserve(static_cast<std::size_t>(lines));
    {
        LineReader reader(logFile.string());
        std::string_view line;
        while (reader.next(line)) lineStore.emplace_back(line);
        // Parsing starts only when lineStore is complete, so its strings no longer move and text
        // that a parsed row merely views stays where it is.
        for (const auto& text : lineStore) {
            auto parsed = parseAccessLine(text, DateOrder::DayMonthYear);
            // Rejected lines are left out, so the raw loop and the CSV file get only rows that
            // parsed.
            if (!parsed) continue;
            rows.push_back({*parsed, toStoredText(parsed->datetime)});
        }
    }
    const auto csvFile = dir / "proxy_access.csv";
    {
        std::ofstream csv(csvFile, std::ios::binary);
        for (const auto& raw : rows) {
            const auto& r = raw.row;
            csv << csvField(r.host) << ',' << csvField(r.user) << ',' << raw.datetime << ','
                << csvField(r.url) << ',' << csvField(r.request) << ',' << csvField(r.protocol)
                << ',' << r.status << ',' << r.size << ',' << (r.cached ? 1 : 0) << '\n';
        }
    }

    double raw = insertRaw(dir, rows);
    double shell = importWithShell(dir, csvFile);
    // Starts at 1 because the first round already ran above and gave std::min its starting values.
    for (int round = 1; round < rounds; ++round) {
        ours = std::min(ours, importOurs(dir, logFile, counters));
        raw = std::min(raw, insertRaw(dir, rows));
        shell = std::min(shell, importWithShell(dir, csvFile));
    }

    // The same row count serves for the three rates, so they differ only by time: 1,000,000 rows
    // in 2 s are 500,000 rows/s.
    const auto perSecond = [&](double s) { return static_cast<double>(rows.size()) / s; };
    fmt::print("rows: {} imported, {} rejected; best of {} rounds\n", counters[LogKind::PA],
               counters.rejected, rounds);
    fmt::print("our import      {:8.2f} s  {:>10.0f} rows/s\n", ours, perSecond(ours));
    fmt::print("raw limit       {:8.2f} s  {:>10.0f} rows/s\n", raw, perSecond(raw));
    fmt::print("sqlite3 .import {:8.2f} s  {:>10.0f} rows/s\n", shell, perSecond(shell));
    // Our time is the divisor in both ratios, so larger is better: 6 s for the shell against 2 s
    // for ours prints 3.00x, and a raw loop of 1.6 s prints 0.80.
    fmt::print("ours / .import: {:.2f}x (target >= 3, floor 2.5)\n", shell / ours);
    fmt::print("ours / raw:     {:.2f}  (target >= 0.8)\n", raw / ours);
    fmt::print("peak memory during our import: {:.1f} MiB (target < 64)\n",
               static_cast<double>(ourPeakKiB) / 1024);
    if (!keep) std::filesystem::remove_all(dir);
    return 0;
}
