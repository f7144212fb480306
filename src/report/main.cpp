// vqrlog-report: the report of one month, or of a year, as a single HTML page, read from the
// database an import filled. It only reads. Here only the command line is read; the command
// lives in report_commands.

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <string>
#include <tuple>

#include "app/command_line.h"
#include "app/exit_status.h"
#include "app/settings.h"
#include "base/text.h"
#include "platform/arguments.h"
#include "platform/terminal.h"
#include "report/html_page.h"
#include "report/index_page.h"
#include "report/page_files.h"
#include "report/page_settings.h"
#include "report/report_commands.h"

namespace {

using vqrlog::kExitRefused;
using vqrlog::kExitUsage;

}  // namespace

// Declares the options, parses them into one ReportRequest and hands that to writeReport. CLI11
// writes into the variables bound here while it parses, so they have to live until then. Wrong
// calls end with kExitUsage before any report is begun; exceptions from writing it end with
// kExitRefused.
int main(int argc, char** argv) {
    namespace report = vqrlog::report;
    vqrlog::platform::prepareConsole(vqrlog::platform::Stream::Out);
    // On Windows argv is in the ANSI code page; a file name like "März.html" needs the wide
    // command line, taken as UTF-8.
    vqrlog::platform::Utf8CommandLine commandLine(argc, argv);

    // Every title brings its own ", " after it, so the text can run straight on into
    // "Datenqualität" in the description without a special case for the last one.
    std::string sections;
    for (const auto title : report::kindSectionTitles()) sections += fmt::format("{}, ", title);
    CLI::App app{fmt::format("Schreibt den Bericht eines Monats ({}Datenqualität) oder, ohne "
                             "--month, den eines Jahres (die Monate im Vergleich) als eine "
                             "HTML-Seite, gelesen aus der Datenbank des Imports; in einen "
                             "Ordner mit dem Index aller Monate ({}).",
                             sections, report::indexPageFile()),
                 "vqrlog-report"};
    vqrlog::useGermanCommandLine(app, "vqrlog-report " VQRLOG_VERSION);
    // The patterns come from the same module as the page names and are used twice, in the footer
    // and in the help of --out.
    const std::string monthFile = report::monthPageFilePattern();
    const std::string yearFile = report::yearPageFilePattern();
    app.footer(fmt::format(
        "Ohne --db gilt AccessDB aus {} (oder aus --config). Ohne --out: {} (das Jahr: {}) im "
        "aktuellen Ordner oder in --out-dir. --refresh schreibt in --out-dir oder in ReportDir "
        "der Einstellungsdatei; ohne beide schreibt es nichts.\n"
        "Die Einstellungen der Seiten (TopRows, ExcludeUsers, ExcludeHosts, ExcludeSites, "
        "AliasFile, Pseudonyms, PseudonymKey) gelten aus der Einstellungsdatei; jede Option "
        "ersetzt ihren Schlüssel.\n"
        "Exit-Status: 0 Bericht geschrieben, 1 abgelehnt (keine Zeilen, Einstellung ungültig, "
        "Datenbank oder Datei "
        "nicht zugänglich), 2 falscher Aufruf.",
        vqrlog::kSettingsFile, monthFile, yearFile));

    // Options bound directly to the request keep its defaults when they are not given.
    report::ReportRequest request;
    app.add_option("--db", request.db, "Datenbank: SQLite-Datei oder postgresql://-URI")
        ->type_name("DB");
    // The pointer is kept because --refresh, declared further down, has to name this option as one
    // it excludes.
    auto* monthOption =
        app.add_option("--month", request.month, "Monat; ohne: der Bericht des Jahres")
            ->type_name("M")
            ->check(vqrlog::wholeNumberIn(1, 12));
    // Required unless --refresh, which takes the running month: checked after parsing.
    auto* yearOption = app.add_option("--year", request.year, "Jahr")
                           ->type_name("Y")
                           ->check(vqrlog::wholeNumberIn(1000, 9999));
    // Declared before --out-dir and --refresh, which both exclude it. CLI11 applies an exclusion
    // in both directions, so the order on the command line does not matter.
    auto* outOption =
        app.add_option("--out", request.outFile,
                       fmt::format("Ausgabedatei (Vorgabe {}, {})", monthFile, yearFile))
            ->type_name("FILE");
    app.add_option("--out-dir", request.outDir,
                   fmt::format("Ausgabeordner, mit dem Index {}; mit dem Jahr auch die Seite "
                               "jedes Monats mit Zeilen",
                               report::indexPageFile()))
        ->type_name("DIR")
        ->excludes(outOption);
    // Month, year and file name are not the caller's to choose in this mode; combining the flag
    // with any of the three is a parse error and ends with kExitUsage.
    app.add_flag("--refresh", request.refresh,
                 "Den laufenden Monat (am Monatsersten auch den Vormonat), sein Jahr und den "
                 "Index in --out-dir oder ReportDir schreiben, wie es der Timer stündlich tut")
        ->excludes(monthOption)
        ->excludes(yearOption)
        ->excludes(outOption);
    // Held apart from the request, which receives it only if --config was given, so that the
    // request can tell a chosen file from the default.
    std::string settingsFile;
    auto* configOption =
        app.add_option(
               "--config", settingsFile,
               fmt::format(
                   "Einstellungsdatei mit AccessDB und den Einstellungen der Seiten (ohne: {})",
                   vqrlog::kSettingsFile))
            ->type_name("FILE");

    // The pages' settings, each replacing its key of the settings file when given.
    auto& pages = request.pages;
    // Plain strings to parse into. They reach the page settings after parsing, and only for
    // options that were given; an untouched one must not replace its key with an empty text.
    std::string topRows, excludeUsers, excludeHosts, excludeSites, aliasFile, pseudonymKey;
    // Checked as a number but kept as text, like the value of a key in the settings file:
    // "--top-rows 50" passes on "50".
    auto* topRowsOption =
        app.add_option(
               "--top-rows", topRows,
               fmt::format("Zeilen jeder Rangliste (TopRows; Vorgabe {})", report::kDefaultTopRows))
            ->type_name("N")
            ->check(vqrlog::wholeNumberIn(1, static_cast<int>(report::kMostTopRows)));
    // The whole comma-separated list stays one string here; nothing in main splits it or looks at
    // the patterns.
    auto* excludeUsersOption =
        app.add_option("--exclude-users", excludeUsers,
                       "Benutzer ausserhalb der Ranglisten: Muster mit * und ?, durch Kommas "
                       "getrennt (ExcludeUsers)")
            ->type_name("MUSTER");
    auto* excludeHostsOption =
        app.add_option("--exclude-hosts", excludeHosts,
                       "Client-Rechner ausserhalb der Ranglisten (ExcludeHosts)")
            ->type_name("MUSTER");
    auto* excludeSitesOption =
        app.add_option("--exclude-sites", excludeSites,
                       "Sites ausserhalb der Ranglisten, auch der Domains (ExcludeSites)")
            ->type_name("MUSTER");
    auto* aliasesOption =
        app.add_option("--aliases", aliasFile,
                       "Aliasdatei: Name<TAB>Anzeigename<TAB>Gruppe je Zeile (AliasFile)")
            ->type_name("FILE");
    // These two only give the flags somewhere to write. What counts later is whether each flag was
    // given.
    bool pseudonymsOn = false, pseudonymsOff = false;
    auto* pseudonymsFlag =
        app.add_flag("--pseudonyms", pseudonymsOn,
                     "Benutzer und Client-Rechner unter Pseudonymen (Pseudonyms=ja)");
    // The exclusion means that at most one of the two flags survives parsing, so the order of the
    // two assignments after it has no effect.
    auto* noPseudonymsFlag =
        app.add_flag("--no-pseudonyms", pseudonymsOff,
                     "Benutzer und Client-Rechner mit ihren Namen (Pseudonyms=nein)")
            ->excludes(pseudonymsFlag);
    // Only the file's name is taken here, as with --aliases; main opens neither file.
    auto* pseudonymKeyOption = app.add_option("--pseudonym-key", pseudonymKey,
                                              "Schlüsseldatei der Pseudonyme (PseudonymKey)")
                                   ->type_name("FILE");

    // CLI11 reports --help by an exception too. For that one exit() prints the text and returns 0,
    // which is why the result is compared with 0 instead of being taken as a fault.
    try {
        app.parse(commandLine.argc(), commandLine.argv());
    } catch (const CLI::ParseError& e) {
        // CLI11 checks for required options before it looks at unknown ones: a mistyped option
        // would be reported as a missing --year.
        if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr && !app.remaining().empty())
            return app.exit(CLI::ExtrasError(app.get_name(), app.remaining())) == 0 ? 0
                                                                                    : kExitUsage;
        // CLI11's own codes for a fault are 100 and up; scripts expect 2 for a wrong call.
        return app.exit(e) == 0 ? 0 : kExitUsage;
    }
    // Going through RequiredError gives the same kind of message as CLI11's own check. A --month
    // without --year ends here too, since the month alone names no report.
    if (!request.refresh && yearOption->count() == 0)
        return app.exit(CLI::RequiredError(yearOption->get_name())) == 0 ? 0 : kExitUsage;
    if (configOption->count() > 0) request.settingsFile = settingsFile;
    // Each entry pairs an option with the string it was parsed into and the setting it replaces.
    // The braced list needs entries of one type, so a setting of another type cannot simply be
    // added. A new text option needs its line here, or its value is parsed and then dropped.
    for (auto [option, value, given] :
         {std::tuple{topRowsOption, &topRows, &pages.topRows},
          std::tuple{excludeUsersOption, &excludeUsers, &pages.excludeUsers},
          std::tuple{excludeHostsOption, &excludeHosts, &pages.excludeHosts},
          std::tuple{excludeSitesOption, &excludeSites, &pages.excludeSites},
          std::tuple{aliasesOption, &aliasFile, &pages.aliasFile},
          std::tuple{pseudonymKeyOption, &pseudonymKey, &pages.pseudonymKey}})
        if (option->count() > 0) *given = *value;
    // The flags become the words the settings file uses for this key, so both sources are read
    // alike afterwards.
    if (pseudonymsFlag->count() > 0) pages.pseudonyms = "ja";
    if (noPseudonymsFlag->count() > 0) pages.pseudonyms = "nein";
    // The status of writeReport is passed on as it is; what it throws becomes one line on stderr.
    try {
        return report::writeReport(request);
    } catch (const std::exception& e) {
        // The message may carry text from outside, such as a file name, so it goes through
        // terminalText before it is printed.
        fmt::print(stderr, "ERROR: {}\n", vqrlog::terminalText(e.what()));
        return kExitRefused;
    }
}
