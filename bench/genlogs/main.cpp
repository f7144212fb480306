// vqrlog-genlogs: writes one month of sample proxy logs of all four kinds into a folder.

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "base/log_kind.h"
#include "genlogs/log_generator.h"

// Turns the command line into one request for generateMonth and prints what came of it. CLI11
// writes the options straight into `wanted` during parse, apart from the reject flag, which is
// copied over afterwards. The generator then does all the file work, and its counts are printed
// per log kind. Scripts get status 0 for success or help, 2 for a wrong command line and 1 when
// generating fails.
int main(int argc, char** argv) {
    CLI::App app{
        "Writes one month of sample proxy logs (access, user, connection, error) "
        "under the file names the proxy uses."};
    std::string dir;
    // January 2000 only fills the two members that have no default: both options are required, so
    // a successful parse replaces it.
    vqrlog::genlogs::MonthSpec wanted{1, 2000};
    bool noRejects = false;
    app.add_option("DIR", dir, "Folder to write into; made when missing")->required();
    app.add_option("--month", wanted.month, "Month, 1-12")->required()->check(CLI::Range(1, 12));
    app.add_option("--year", wanted.year, "Year, 1900-2100")
        ->required()
        ->check(CLI::Range(1900, 2100));
    app.add_option("--lines", wanted.lines, "Importable lines over all four kinds")
        ->capture_default_str()
        ->check(CLI::Range(std::int64_t{0}, std::int64_t{1'000'000'000'000}));
    app.add_option("--seed", wanted.seed, "Seed; the same seed writes the same files")
        ->capture_default_str();
    app.add_option("--users", wanted.users,
                   "Named users, \"benutzer0000\" and up; 0: a fixed list of 50 names")
        ->capture_default_str()
        ->check(CLI::Range(std::int64_t{0}, std::int64_t{9999}));
    // The flag says the opposite of `withRejects`, so it needs its own variable, inverted once
    // parsing is done.
    app.add_flag("--no-rejects", noRejects, "Write no lines the importer must reject");
    app.add_flag("--out-of-order", wanted.outOfOrder,
                 "Write each file's lines in a random order instead of in time order");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 prints the message or the help; its own exit codes are 100 and up, while
        // scripts expect 2 for a wrong command line.
        return app.exit(e) == 0 ? 0 : 2;
    }
    wanted.withRejects = !noRejects;

    try {
        const auto month = vqrlog::genlogs::generateMonth(dir, wanted);
        for (const auto& entry : vqrlog::kLogKinds) {
            const auto kind = entry.kind;
            // The counts are read at the kind's numeric enum value, which therefore has to agree
            // with the indexOf order they are stored in.
            const auto k = static_cast<std::size_t>(kind);
            fmt::print("{}: {} rows, {} reject{}\n", vqrlog::kindCode(kind), month.rows[k],
                       month.rejects[k], month.rejects[k] == 1 ? "" : "s");
        }
        fmt::print("{} files written to {}\n", month.files.size(), dir);
    } catch (const std::exception& e) {
        fmt::print(stderr, "vqrlog-genlogs: {}\n", e.what());
        return 1;
    }
    return 0;
}
