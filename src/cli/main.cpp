// vqrlog-import: imports one month of the proxy's logs from the command line. It drives the
// same ImportRun as the window, so both refuse, guard and store a month alike.

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/settings.h"
#include "app/start_up.h"
#include "cli/ledger_commands.h"
#include "base/text.h"
#include "cli/terminal_view.h"
#include "db/backends.h"
#include "db/database.h"
#include "db/postgres_location.h"
#include "platform/arguments.h"
#include "platform/memory.h"
#include "platform/terminal.h"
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

// Standard output may be closed early (`vqrlog-import ... | head -1`): the exit status must
// still tell whether the month is stored, so a failed write there changes nothing but a
// warning on standard error.
int g_outputError = 0;  // errno of the first failed write to standard output

template <typename... Args>
void printOut(fmt::format_string<Args...> format, Args&&... args) {
    try {
        fmt::print(stdout, format, std::forward<Args>(args)...);
    } catch (const std::system_error& error) {
        if (g_outputError == 0) g_outputError = error.code().value();
    }
}

// Flushes standard output and warns on standard error when anything written there was lost.
void finishOutput() {
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && g_outputError == 0)
        g_outputError = errno != 0 ? errno : EIO;
    if (g_outputError != 0)
        fmt::print(stderr, "Warnung: Die Standardausgabe konnte nicht geschrieben werden: {}\n",
                   std::strerror(g_outputError));
}

int createDatabase(const std::string& location) {
    // The location is not echoed: a server's URI may hold a password, and the core's
    // messages already show such a URI masked.
    const auto created = vqrlog::db::createDatabase(location);
    if (!created) {
        fmt::print(stderr, "ERROR: Die Datenbank wurde nicht angelegt: {}\n", created.error());
        return kExitRefused;
    }
    printOut("Die Datenbank wurde angelegt.\n");
    return kExitImported;
}

void printSummary(const vqrlog::Counters& counters,
                  vqrlog::cli::TerminalView::Clock::duration elapsed) {
    printOut("Gelesene Dateien: {}\n", counters.geleseneDateien);
    std::string rows;
    for (const auto& kind : vqrlog::kLogKinds)
        rows += fmt::format("{}{} {}", rows.empty() ? "" : ", ", kind.code, counters[kind.kind]);
    printOut("Zeilen: {}\n", rows);
    printOut("Abgewiesene Zeilen: {}\n", counters.rejected);
    printOut("Dauer: {}, {} Zeilen/s\n", vqrlog::cli::formatDuration(elapsed),
               vqrlog::cli::rowsPerSecond(counters.totalRows(), elapsed));
}

int importMonth(const Inputs& given, bool quiet, std::optional<unsigned> waitSeconds) {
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

    // Without the PostgreSQL backend, a server location would otherwise be taken for a file
    // name and refused as an invalid database, which tells the user nothing.
    if (!vqrlog::db::hasPostgresBackend() &&
        vqrlog::db::isPostgresUri(vqrlog::trimBlanks(inputs[Input::accessdb]))) {
        fmt::print(stderr, "{}\n", vqrlog::db::kNoPostgresMessage);
        return kExitRefused;
    }

    const bool progress = vqrlog::platform::prepareConsole(vqrlog::platform::Stream::Err);
    vqrlog::cli::TerminalView view(std::move(inputs), !quiet && progress);
    vqrlog::ImportRun run(view, order);
    if (waitSeconds) run.setDatabaseWaitLimit(std::chrono::seconds(*waitSeconds));
    vqrlog::cli::cancelOnInterrupt();
    const auto outcome = run.run();
    if (outcome == vqrlog::RunOutcome::Cancelled)
        fmt::print(stderr,
                   "\nDer Import wurde abgebrochen; von diesem Monat wurde nichts gespeichert.\n");

    // The run tells both success and refusal through the same message box; here the outcome
    // decides which stream a message belongs on, so that scripts can keep them apart.
    const bool imported = outcome == vqrlog::RunOutcome::Imported;
    for (const auto& message : view.messages()) {
        if (imported)
            printOut("{}\n", message);
        else
            fmt::print(stderr, "{}\n", message);
    }
    if (!imported) return kExitRefused;
    if (!quiet) printSummary(run.counters(), view.elapsed());
    return kExitImported;
}

}  // namespace

int main(int argc, char** argv) {
    vqrlog::platform::keepFreedMemoryForReuse();
    vqrlog::platform::prepareConsole(vqrlog::platform::Stream::Out);
    // CLI11 takes argv; on Windows it is rebuilt from the wide command line, as UTF-8.
    std::vector<std::string> arguments = vqrlog::platform::utf8Arguments(argc, argv);
    std::vector<char*> utf8Argv;
    for (auto& argument : arguments) utf8Argv.push_back(argument.data());
    utf8Argv.push_back(nullptr);

    CLI::App app{
        "Importiert die Logdateien eines Monats (Zugriffe PA, Benutzer PU, Verbindungen PC, "
        "Fehler PE) des Proxyservers in die Datenbank.",
        "vqrlog-import"};
    vqrlog::useGermanCommandLine(app, "vqrlog-import " VQRLOG_VERSION);
    app.footer(fmt::format(
        "Ohne --db und --logs gelten AccessDB und Logpath aus {}; ohne --month und --year der "
        "Vormonat.\n"
        "Schreibt ein anderes Programm gerade in die Datenbank, wartet der Import, bis sie frei "
        "ist (höchstens so lange, wie --wait sagt; Ctrl-C bricht ab).\n"
        "Exit-Status: 0 Monat importiert, 1 abgelehnt oder fehlgeschlagen (nichts gespeichert), "
        "2 falscher Aufruf.",
        vqrlog::kSettingsFile));

    std::string db, logs, month, year, createDbLocation;
    unsigned waitSeconds = 0;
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
    auto* waitOption =
        app.add_option("--wait", waitSeconds,
                       "Höchstens so viele Sekunden auf eine Datenbank warten, die ein anderes "
                       "Programm belegt (ohne: so lange wie nötig)")
            ->type_name("SECONDS");
    createDbOption->excludes(dbOption)
        ->excludes(logsOption)
        ->excludes(monthOption)
        ->excludes(yearOption)
        ->excludes(waitOption);
    app.add_flag("-q,--quiet", quiet, "Kein Fortschritt und keine Zusammenfassung");

    // A closed standard output is reported as a failed write, not by ending the program.
    vqrlog::platform::keepRunningOnClosedOutput();

    bool list = false, csv = false, remove = false, yes = false;
    auto* listOption = app.add_flag("--list", list, "Zeigt die Monate der Datenbank");
    app.add_flag("--csv", csv, "Mit --list: als CSV")->needs(listOption);
    auto* removeOption =
        app.add_flag("--remove", remove,
                     "Entfernt alles, was die Importe von --month/--year gespeichert haben")
            ->needs(monthOption)
            ->needs(yearOption);
    app.add_flag("--yes", yes, "Mit --remove: ohne Rückfrage")->needs(removeOption);
    listOption->excludes(logsOption)
        ->excludes(monthOption)
        ->excludes(yearOption)
        ->excludes(createDbOption)
        ->excludes(removeOption)
        ->excludes(waitOption);
    removeOption->excludes(logsOption)->excludes(createDbOption)->excludes(waitOption);

    try {
        app.parse(static_cast<int>(arguments.size()), utf8Argv.data());
    } catch (const CLI::ParseError& e) {
        // CLI11 prints the help, the version or the fault; its own codes for a fault are 100
        // and up, while scripts expect 2 for a wrong command line.
        return app.exit(e) == 0 ? 0 : kExitUsage;
    }

    int status = kExitRefused;
    try {
        if (createDbOption->count() > 0) {
            status = createDatabase(createDbLocation);
        } else if (list || remove) {
            const std::string location =
                dbOption->count() > 0 ? db : vqrlog::readSettings().accessDB;
            status = list ? vqrlog::cli::listMonths(location, csv)
                          : vqrlog::cli::removeMonth(location, month, year, yes);
        } else {
            const auto ifGiven = [](const CLI::Option* option, const std::string& value) {
                return option->count() > 0 ? std::optional(value) : std::nullopt;
            };
            status = importMonth({ifGiven(dbOption, db), ifGiven(logsOption, logs),
                                  ifGiven(monthOption, month), ifGiven(yearOption, year)},
                                 quiet,
                                 waitOption->count() > 0 ? std::optional(waitSeconds)
                                                         : std::nullopt);
        }
    } catch (const std::exception& e) {
        fmt::print(stderr, "ERROR: {}\n", e.what());
        status = kExitRefused;
    }
    finishOutput();
    return status;
}
