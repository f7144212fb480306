#include "cli/import_commands.h"

#include <chrono>
#include <map>
#include <utility>

#include "app/settings.h"
#include "app/start_up.h"
#include "base/kind_figures.h"
#include "base/text.h"
#include "cli/standard_output.h"
#include "cli/terminal_view.h"
#include "db/backends.h"
#include "db/database.h"
#include "db/location.h"
#include "platform/paths.h"
#include "platform/terminal.h"
#include "run/import_run.h"

namespace vqrlog::cli {

namespace {

void printSummary(const vqrlog::Counters& counters, TerminalView::Clock::duration elapsed) {
    printOut("Gelesene Dateien: {}\n", counters.geleseneDateien);
    printOut("Zeilen: {}\n", vqrlog::kindFigures(counters.rows));
    printOut("Abgewiesene Zeilen: {}\n", counters.rejected);
    printOut("Dauer: {}, {} Zeilen/s\n", formatDuration(elapsed),
             rowsPerSecond(counters.totalRows(), elapsed));
}

}  // namespace

int importMonth(const ImportInputs& given, const ImportMode& mode, const std::string& settingsFile,
                bool quiet, std::optional<unsigned> waitSeconds) {
    const auto order = vqrlog::systemDateOrder();
    if (!vqrlog::regionalDateCheckPasses(order)) {
        fmt::print(stderr, "{}\n{}\n", vqrlog::kRegionalCheckTitle, vqrlog::kRegionalCheckMessage);
        return kExitRefused;
    }

    // Like the window's inputs: what the settings file and the calendar suggest, unless the
    // user gave something else. The run checks whatever ends up here.
    vqrlog::Settings settings;
    if (!given.db || !given.logs) {
        auto read = vqrlog::readSettings(vqrlog::platform::pathFromUtf8(settingsFile));
        if (!read) {
            fmt::print(stderr, "{}\n", read.error());
            return kExitRefused;
        }
        settings = std::move(read).value();
    }
    const auto today = vqrlog::today();
    const auto period = mode.currentMonth ? vqrlog::CalendarMonth{today.month, today.year}
                                          : vqrlog::defaultPeriod(today);
    std::map<Input, std::string> inputs{
        {Input::accessdb, given.db.value_or(settings.accessDB)},
        {Input::logpath, given.logs.value_or(settings.logpath)},
        {Input::monat, given.month.value_or(fmt::format("{:02}", period.month))},
        {Input::jahr, given.year.value_or(fmt::format("{}", period.year))},
    };

    // Without the PostgreSQL backend, a server location would otherwise be taken for a file
    // name and refused as an invalid database, which tells the user nothing.
    if (!vqrlog::db::hasPostgresBackend() &&
        vqrlog::db::readLocation(inputs[Input::accessdb]).server) {
        fmt::print(stderr, "{}\n", vqrlog::db::kNoPostgresMessage);
        return kExitRefused;
    }

    const bool progress = vqrlog::platform::prepareConsole(vqrlog::platform::Stream::Err);
    TerminalView view(std::move(inputs), !quiet && progress);
    vqrlog::ImportRun run(view, order);
    if (waitSeconds) run.setDatabaseWaitLimit(std::chrono::seconds(*waitSeconds));
    run.setUpdate(mode.update, mode.verify);
    if (given.config && (!given.db || !given.logs))
        run.setSettingsSource({*given.config, !given.db, !given.logs});
    cancelOnInterrupt();
    const auto outcome = run.run();
    if (outcome == vqrlog::RunOutcome::Cancelled)
        fmt::print(stderr,
                   "\nDer Import wurde abgebrochen; von diesem Monat wurde nichts gespeichert.\n");

    // The run tells both success and refusal through the same message box; here the outcome
    // decides which stream a message belongs on, so that scripts can keep them apart.
    // A message may name a folder, a file or the server's words: shown as text, never obeyed
    // by the terminal.
    if (outcome != vqrlog::RunOutcome::Imported) {
        for (const auto& message : view.messages()) {
            fmt::print(stderr, "{}\n", vqrlog::terminalText(message));
            // The window's year list shows which years it takes; a command line names them.
            if (message == vqrlog::run_message::invalidYear)
                fmt::print(stderr, "{}\n", vqrlog::acceptedYearsText(run.lastYear()));
        }
        return kExitRefused;
    }
    // The box's text of a completed run is its completion, taken apart again: a quiet run
    // says nothing unless something is amiss, so that cron mails only then.
    const auto& completion = run.completion();
    if (!quiet) printOut("{}\n", vqrlog::terminalText(completion.message));
    for (const auto& warning : completion.warnings)
        fmt::print(stderr, "Warnung: {}\n", vqrlog::terminalText(warning));
    if (!quiet) printSummary(run.counters(), view.elapsed());
    return kExitDone;
}

int createDatabase(const std::string& location, int shardCount, bool quiet) {
    // The location is not echoed: a server's URI may hold a password, and the core's
    // messages already show such a URI masked.
    const auto created = vqrlog::db::createDatabase(location, shardCount);
    if (!created) {
        fmt::print(stderr, "ERROR: Die Datenbank wurde nicht angelegt: {}\n",
                   vqrlog::terminalText(created.error()));
        return kExitRefused;
    }
    if (!quiet) printOut("Die Datenbank wurde angelegt.\n");
    return kExitDone;
}

}  // namespace vqrlog::cli
