// vqrlog-import: imports one month of the proxy's logs from the command line. It drives the
// same ImportRun as the window, so both refuse, guard and store a month alike.

#include <fmt/format.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <string>

#include "app/settings.h"
#include "app/start_up.h"
#include "cli/terminal_view.h"
#include "db/database.h"
#include "run/import_run.h"

namespace {

using vqrlog::Input;

constexpr int kExitImported = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

// The import's inputs; empty when left out, which differs from given as "".
struct Inputs {
    std::optional<std::string> db;
    std::optional<std::string> logs;
    std::optional<std::string> month;
    std::optional<std::string> year;
};

int createDatabase(const std::string& location) {
    // The location is not echoed: a server's URI may hold a password, and the core's
    // messages already show such a URI masked.
    const auto created = vqrlog::db::createDatabase(location);
    if (!created) {
        fmt::print(stderr, "ERROR: Die Datenbank wurde nicht angelegt: {}\n", created.error());
        return kExitRefused;
    }
    fmt::print("Die Datenbank wurde angelegt.\n");
    return kExitImported;
}

void printSummary(const vqrlog::Counters& counters,
                  vqrlog::cli::TerminalView::Clock::duration elapsed) {
    fmt::print("Gelesene Dateien: {}\n", counters.geleseneDateien);
    std::string rows;
    for (const auto& kind : vqrlog::kLogKinds)
        rows += fmt::format("{}{} {}", rows.empty() ? "" : ", ", kind.code, counters[kind.kind]);
    fmt::print("Zeilen: {}\n", rows);
    fmt::print("Abgewiesene Zeilen: {}\n", counters.rejected);
    fmt::print("Dauer: {}, {} Zeilen/s\n", vqrlog::cli::formatDuration(elapsed),
               vqrlog::cli::rowsPerSecond(counters.totalRows(), elapsed));
}

int importMonth(const Inputs& given, bool quiet) {
    const auto order = vqrlog::systemDateOrder();
    if (!vqrlog::regionalDateCheckPasses(order)) {
        fmt::print(stderr, "{}\n{}\n", vqrlog::kRegionalCheckTitle, vqrlog::kRegionalCheckMessage);
        return kExitRefused;
    }

    // Like the window's inputs: what the settings file and the calendar suggest, unless the
    // user gave something else. The run checks whatever ends up here.
    vqrlog::Settings settings;
    if (!given.db || !given.logs) settings = vqrlog::readSettings();
    const auto period = vqrlog::defaultPeriod(vqrlog::today());
    std::map<Input, std::string> inputs{
        {Input::accessdb, given.db.value_or(settings.accessDB)},
        {Input::logpath, given.logs.value_or(settings.logpath)},
        {Input::monat, given.month.value_or(fmt::format("{:02}", period.month))},
        {Input::jahr, given.year.value_or(fmt::format("{}", period.year))},
    };

    vqrlog::cli::TerminalView view(std::move(inputs), !quiet && ::isatty(STDERR_FILENO) == 1);
    vqrlog::ImportRun run(view, order);
    vqrlog::cli::cancelOnInterrupt();
    const auto outcome = run.run();
    if (outcome == vqrlog::RunOutcome::Cancelled)
        fmt::print(stderr,
                   "\nDer Import wurde abgebrochen; von diesem Monat wurde nichts gespeichert.\n");

    // The run tells both success and refusal through the same message box; here the outcome
    // decides which stream a message belongs on, so that scripts can keep them apart.
    const bool imported = outcome == vqrlog::RunOutcome::Imported;
    for (const auto& message : view.messages())
        fmt::print(imported ? stdout : stderr, "{}\n", message);
    if (!imported) return kExitRefused;
    if (!quiet) printSummary(run.counters(), view.elapsed());
    return kExitImported;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Importiert die Logdateien eines Monats (Zugriffe PA, Benutzer PU, Verbindungen PC, "
        "Fehler PE) des Proxyservers in die Datenbank.",
        "vqrlog-import"};
    app.set_version_flag("--version", "vqrlog-import " VQRLOG_VERSION);
    app.footer(fmt::format(
        "Ohne --db und --logs gelten AccessDB und Logpath aus {}; ohne --month und --year der "
        "Vormonat.\n"
        "Exit-Status: 0 Monat importiert, 1 abgelehnt oder fehlgeschlagen (nichts gespeichert), "
        "2 falscher Aufruf.",
        vqrlog::kSettingsFile));

    std::string db, logs, month, year, createDbLocation;
    bool quiet = false;
    auto* dbOption = app.add_option("--db", db, "Datenbank: SQLite-Datei oder postgresql://-URI")
                         ->type_name("DB");
    auto* logsOption =
        app.add_option("--logs", logs, "Ordner mit den Logdateien des Monats")->type_name("DIR");
    auto* monthOption = app.add_option("--month", month, "Monat, 1-12")->type_name("M");
    auto* yearOption =
        app.add_option("--year", year,
                       fmt::format("Jahr, {}-{}", vqrlog::kFirstYear, vqrlog::kLastYear))
            ->type_name("Y");
    auto* createDbOption =
        app.add_option("--create-db", createDbLocation,
                       "Legt eine neue, leere Datenbank an (nie über eine bestehende)")
            ->type_name("DB");
    createDbOption->excludes(dbOption)
        ->excludes(logsOption)
        ->excludes(monthOption)
        ->excludes(yearOption);
    app.add_flag("-q,--quiet", quiet, "Kein Fortschritt und keine Zusammenfassung");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 prints the help, the version or the fault; its own codes for a fault are 100
        // and up, while scripts expect 2 for a wrong command line.
        return app.exit(e) == 0 ? 0 : kExitUsage;
    }

    try {
        if (createDbOption->count() > 0) return createDatabase(createDbLocation);
        const auto ifGiven = [](const CLI::Option* option, const std::string& value) {
            return option->count() > 0 ? std::optional(value) : std::nullopt;
        };
        return importMonth({ifGiven(dbOption, db), ifGiven(logsOption, logs),
                            ifGiven(monthOption, month), ifGiven(yearOption, year)},
                           quiet);
    } catch (const std::exception& e) {
        fmt::print(stderr, "ERROR: {}\n", e.what());
        return kExitRefused;
    }
}
