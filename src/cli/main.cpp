// vqrlog-import: imports one month of the proxy's logs from the command line. It drives the
// same ImportRun as the window, so both refuse, guard and store a month alike. Here only the
// command line is read; the commands live in the cli library.

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/command_line.h"
#include "app/settings.h"
#include "app/start_up.h"
#include "base/text.h"
#include "cli/import_commands.h"
#include "cli/ledger_commands.h"
#include "cli/standard_output.h"
#include "db/database.h"
#include "platform/arguments.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/terminal.h"
#include "run/import_run.h"

namespace {

using vqrlog::kExitRefused;
using vqrlog::kExitUsage;

}  // namespace

// Runs in four stages: declare the options and which of them may go together, parse, check a
// settings file named with --config, then hand over to exactly one command. Combinations are ruled
// out while parsing, so the dispatch at the end can test the options one after another without
// finding two commands at once.
int main(int argc, char** argv) {
    vqrlog::platform::keepFreedMemoryForReuse();
    vqrlog::platform::prepareConsole(vqrlog::platform::Stream::Out);
    // CLI11 takes argv; on Windows it is rebuilt from the wide command line, as UTF-8.
    vqrlog::platform::Utf8CommandLine commandLine(argc, argv);

    CLI::App app{
        "Importiert die Logdateien eines Monats (Zugriffe PA, Benutzer PU, Verbindungen PC, "
        "Fehler PE) des Proxyservers in die Datenbank.",
        "vqrlog-import"};
    // VQRLOG_VERSION has to expand to a string literal, as it is joined to the program name by
    // literal concatenation.
    vqrlog::useGermanCommandLine(app, "vqrlog-import " VQRLOG_VERSION);
    // The footer tells users the defaults and exit statuses, so a change to either in the code
    // below has to be carried over here.
    app.footer(fmt::format(
        "Ohne --db und --logs gelten AccessDB und Logpath aus {} (oder aus --config); ohne "
        "--month und --year der Vormonat, mit --current-month der laufende Monat.\n"
        "Mit --update wird ein Monat, der schon importiert ist, nicht abgelehnt: was seit dem "
        "letzten Import in seinen Logdateien dazugekommen ist, wird importiert, jede Zeile "
        "genau einmal.\n"
        "Schreibt ein anderes Programm gerade in die Datenbank, wartet der Import, bis sie frei "
        "ist (höchstens so lange, wie --wait sagt; Ctrl-C bricht ab).\n"
        "Exit-Status: 0 Monat importiert, 1 abgelehnt oder fehlgeschlagen (nichts gespeichert), "
        "2 falscher Aufruf.",
        vqrlog::kSettingsFile));

    // CLI11 keeps references to these variables and writes them during app.parse, so they have to
    // live at least that long. An option that is absent leaves its variable as initialised here.
    std::string db, logs, month, year, createDbLocation;
    unsigned waitSeconds = 0;
    bool quiet = false;
    auto* dbOption = app.add_option("--db", db, "Datenbank: SQLite-Datei oder postgresql://-URI")
                         ->type_name("DB");
    auto* logsOption =
        app.add_option("--logs", logs, "Ordner mit den Logdateien des Monats")->type_name("DIR");
    auto* monthOption = app.add_option("--month", month, "Monat, 1-12")->type_name("M");
    // Month and year stay text and get no range check here: `--month 13` passes the parse and
    // reaches the command as "13".
    auto* yearOption = app.add_option("--year", year,
                                      fmt::format("Jahr, {} bis zum laufenden", vqrlog::kFirstYear))
                           ->type_name("Y");
    auto* createDbOption =
        app.add_option("--create-db", createDbLocation,
                       "Legt eine neue, leere Datenbank an (nie über eine bestehende)")
            ->type_name("DB");
    // Bound to an unsigned, so a value that is no number, such as `--wait soon`, already fails in
    // the parse and gives status 2.
    auto* waitOption =
        app.add_option("--wait", waitSeconds,
                       "Höchstens so viele Sekunden auf eine Datenbank warten, die ein anderes "
                       "Programm belegt (ohne: so lange wie nötig; beim Entfernen aus einer "
                       "SQLite-Datei 10 s)")
            ->type_name("SECONDS");
    // Without --shards the default goes to createDatabase. A given value has to lie between 1 and
    // kMostShards, and is accepted only together with --create-db.
    int shardCount = vqrlog::db::kDefaultShardCount;
    app.add_option("--shards", shardCount,
                   fmt::format("Mit --create-db auf Citus: Shards je verteilter Tabelle "
                               "(Standard {})",
                               vqrlog::db::kDefaultShardCount))
        ->type_name("N")
        ->check(vqrlog::wholeNumberIn(1, vqrlog::db::kMostShards))
        ->needs(createDbOption);
    // CLI11 records an exclusion on both options, so stating it from one side is enough. A new
    // option that makes no sense when creating a database has to be added to this chain or the one
    // further down.
    createDbOption->excludes(dbOption)
        ->excludes(logsOption)
        ->excludes(monthOption)
        ->excludes(yearOption)
        ->excludes(waitOption);
    app.add_flag("-q,--quiet", quiet,
                 "Nur Warnungen und Fehler ausgeben (auf die Standardfehlerausgabe)");
    vqrlog::cli::ImportMode mode;
    std::string settingsFile = vqrlog::kSettingsFile;
    auto* updateOption = app.add_flag(
        "--update", mode.update,
        "Importiert, was seit dem letzten Import des Monats dazugekommen ist, statt ihn "
        "abzulehnen");
    app.add_flag("--verify", mode.verify,
                 "Mit --update: auch unveränderte Dateien lesen und ihre Prüfsumme prüfen")
        ->needs(updateOption);
    // Excludes --month and --year because both would name the month; this flag alone picks the
    // running one.
    auto* currentMonthOption =
        app.add_flag("--current-month", mode.currentMonth, "Der laufende Monat statt des Vormonats")
            ->excludes(monthOption)
            ->excludes(yearOption);
    auto* configOption =
        app.add_option("--config", settingsFile,
                       fmt::format("Einstellungsdatei mit AccessDB, Logpath und KeepMonths "
                                   "(ohne: {})",
                                   vqrlog::kSettingsFile))
            ->type_name("FILE");
    createDbOption->excludes(updateOption)->excludes(currentMonthOption)->excludes(configOption);

    // A closed standard output is reported as a failed write, not by ending the program.
    vqrlog::platform::keepRunningOnClosedOutput();

    bool list = false, csv = false, remove = false, applyRetention = false, yes = false;
    std::string removeBefore;
    auto* listOption = app.add_flag("--list", list, "Zeigt die Monate der Datenbank");
    app.add_flag("--csv", csv, "Mit --list: als CSV")->needs(listOption);
    // Chained needs() calls add up: both --month and --year must be given, so a removal never
    // falls back to a default month as an import does.
    auto* removeOption =
        app.add_flag("--remove", remove,
                     "Entfernt alles, was die Importe von --month/--year gespeichert haben")
            ->needs(monthOption)
            ->needs(yearOption);
    auto* removeBeforeOption =
        app.add_option("--remove-before", removeBefore,
                       "Entfernt ebenso alle Monate vor MM/YYYY (höchstens dem laufenden)")
            ->type_name("MM/YYYY");
    auto* retentionOption =
        app.add_flag("--apply-retention", applyRetention,
                     "Entfernt ebenso jeden Monat, der seit KeepMonths ganzen Monaten vorbei ist "
                     "(KeepMonths aus der Einstellungsdatei; ohne: nichts)");
    auto* yesOption = app.add_flag(
        "--yes", yes, "Mit --remove, --remove-before oder --apply-retention: ohne Rückfrage");
    // Listing still accepts --db and --config, which decide the database to read.
    listOption->excludes(updateOption)->excludes(currentMonthOption);
    listOption->excludes(logsOption)
        ->excludes(monthOption)
        ->excludes(yearOption)
        ->excludes(createDbOption)
        ->excludes(waitOption);
    // The removals take the month from their own option.
    const std::vector<CLI::Option*> removals = {removeOption, removeBeforeOption, retentionOption};
    // Each pair is excluded once, with j starting after i, since the exclusion works both ways:
    // for three removals that is 0-1, 0-2 and 1-2. --wait, --db and --config stay allowed with all
    // of them.
    for (std::size_t i = 0; i < removals.size(); ++i) {
        removals[i]
            ->excludes(updateOption)
            ->excludes(currentMonthOption)
            ->excludes(logsOption)
            ->excludes(createDbOption)
            ->excludes(listOption);
        // --remove is left out here because it needs --month and --year; excluding them as well
        // would make it impossible to call.
        if (removals[i] != removeOption) removals[i]->excludes(monthOption)->excludes(yearOption);
        for (std::size_t j = i + 1; j < removals.size(); ++j) removals[i]->excludes(removals[j]);
    }
    // --yes needs one of the three: CLI11's needs() would want all of them.
    app.parse_complete_callback([&] {
        // This runs inside app.parse, so the error thrown lands in the ParseError handler below
        // and ends with status 2 like CLI11's own checks.
        if (yesOption->count() > 0 &&
            std::none_of(removals.begin(), removals.end(),
                         [](const CLI::Option* option) { return option->count() > 0; }))
            throw CLI::RequiresError("--yes", "--remove, --remove-before oder --apply-retention");
    });

    // --help and --version also leave the parse as a ParseError, but with exit code 0, which is
    // why the handler tells the two cases apart.
    try {
        app.parse(commandLine.argc(), commandLine.argv());
    } catch (const CLI::ParseError& e) {
        // CLI11 prints the help, the version or the fault; its own codes for a fault are 100
        // and up, while scripts expect 2 for a wrong command line.
        return app.exit(e) == 0 ? 0 : kExitUsage;
    }

    // Starts as refused, so a path that sets no status, such as settings that can't be read, ends
    // with 1.
    int status = kExitRefused;
    // A file named with --config is checked before any command starts, even where --db makes its
    // content unnecessary, as in `--list --db x --config y`.
    if (configOption->count() > 0) {
        if (const auto chosen =
                vqrlog::readChosenSettings(vqrlog::platform::pathFromUtf8(settingsFile));
            !chosen) {
            fmt::print(stderr, "{}\n", vqrlog::terminalText(chosen.error()));
            return kExitRefused;
        }
    }
    try {
        // count() tells whether an option was given, whatever its value. So --remove-before with
        // an empty month still goes to the removal branch and can't start an import instead.
        if (createDbOption->count() > 0) {
            status = vqrlog::cli::createDatabase(createDbLocation, shardCount, quiet);
        } else if (list || remove || removeBeforeOption->count() > 0 || applyRetention) {
            // --db stands for AccessDB; KeepMonths comes from the settings file alone.
            auto settings =
                dbOption->count() > 0 && !applyRetention
                    ? vqrlog::Result<vqrlog::Settings>(vqrlog::Settings{})
                    : vqrlog::readSettings(vqrlog::platform::pathFromUtf8(settingsFile));
            // `--list --db a` works on an empty Settings with accessDB "a" and reads no file here;
            // `--apply-retention --db a` reads the file for KeepMonths and then replaces its
            // accessDB; without --db the file's accessDB stays.
            if (settings && dbOption->count() > 0) settings->accessDB = db;
            // `--wait 0` passes 0, while an absent --wait passes nullopt and leaves the limit to
            // the kind of database.
            const vqrlog::cli::RemovalMode removal{
                yes, waitOption->count() > 0 ? std::optional(waitSeconds) : std::nullopt};
            if (!settings)
                fmt::print(stderr, "{}\n", settings.error());
            else if (list)
                status = vqrlog::cli::listMonths(settings->accessDB, csv);
            else if (remove)
                status = vqrlog::cli::removeMonth(settings->accessDB, month, year, removal);
            else if (applyRetention)
                status = vqrlog::cli::applyRetention(*settings, settingsFile, removal);
            else
                status = vqrlog::cli::removeBefore(settings->accessDB, removeBefore, removal);
        } else {
            // Turns an absent option into nullopt, so importMonth can tell it from a given value
            // and apply its default.
            const auto ifGiven = [](const CLI::Option* option, const std::string& value) {
                return option->count() > 0 ? std::optional(value) : std::nullopt;
            };
            // settingsFile goes in twice: as an optional that is set only with --config, and as
            // the plain path, which holds kSettingsFile otherwise.
            status = vqrlog::cli::importMonth(
                {ifGiven(dbOption, db), ifGiven(logsOption, logs), ifGiven(monthOption, month),
                 ifGiven(yearOption, year), ifGiven(configOption, settingsFile)},
                mode, settingsFile, quiet,
                waitOption->count() > 0 ? std::optional(waitSeconds) : std::nullopt);
        }
    } catch (const vqrlog::db::DatabaseError& e) {
        fmt::print(stderr, "ERROR: Die Datenbank meldet einen Fehler: {}\n",
                   vqrlog::terminalText(e.what()));
        // Sets the status instead of returning, so that finishOutput below still runs after a
        // failure.
        status = kExitRefused;
    } catch (const std::exception& e) {
        fmt::print(stderr, "ERROR: {}\n", vqrlog::terminalText(e.what()));
        status = kExitRefused;
    }
    // Has to come after the last command output. Its warning leaves the status alone, so a lost
    // listing or message doesn't make a stored month look failed.
    vqrlog::cli::finishOutput();
    return status;
}
