// vqrlog-report: the report of one month, or of a year, as a single HTML page, read from the
// database an import filled. It only reads.

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/command_line.h"
#include "app/exit_status.h"
#include "app/settings.h"
#include "base/text.h"
#include "db/query.h"
#include "platform/arguments.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/terminal.h"
#include "report/html_page.h"
#include "report/month_report.h"
#include "report/year_page.h"

namespace {

using vqrlog::kExitDone;
using vqrlog::kExitRefused;
using vqrlog::kExitUsage;

// Writes `page` to `file` and says so; the exit status.
int writePage(const std::filesystem::path& file, const std::string& page) {
    const std::string name = vqrlog::platform::utf8FromPath(file);
    // Whole or not at all: a page cut short by a full disk would look like a month with less
    // traffic.
    if (const auto written = vqrlog::platform::writeFileAtomically(name, page); !written) {
        fmt::print(stderr, "ERROR: Der Bericht kann nicht geschrieben werden: {}: {}\n",
                   vqrlog::terminalText(name), written.error());
        return kExitRefused;
    }
    fmt::print("Bericht geschrieben: {}\n", vqrlog::terminalText(name));
    return kExitDone;
}

int refuseEmpty(const std::string& what) {
    fmt::print(stderr,
               "ERROR: Die Datenbank enthält keine Zeilen für {}; es wurde kein Bericht "
               "geschrieben.\n",
               what);
    return kExitRefused;
}

// The page of one month, into `outFile`, or under its own name into `outDir` (or here).
int monthReport(vqrlog::db::QueryDatabase& database, int month, int year,
                const std::string& outFile, const std::string& outDir) {
    namespace report = vqrlog::report;
    const auto data = report::collectMonth(database, month, year);
    if (data.empty()) return refuseEmpty(report::monthTitle(month, year));
    const std::filesystem::path file = !outFile.empty() ? vqrlog::platform::pathFromUtf8(outFile)
                                                        : vqrlog::platform::pathFromUtf8(outDir) /
                                                              report::monthPageFile(month, year);
    return writePage(file, report::renderPage(data));
}

// The year page, into `outFile` or under its own name into `outDir` (or here). With `outDir`,
// every month of the year that holds rows gets its page there too. A month links to its page
// when that is beside the year page, written now or before.
int yearReport(vqrlog::db::QueryDatabase& database, int year, const std::string& outFile,
               const std::string& outDir) {
    namespace report = vqrlog::report;
    const auto data = report::collectYear(database, year);
    if (data.empty()) return refuseEmpty(fmt::format("das Jahr {}", year));
    const std::filesystem::path file =
        !outFile.empty() ? vqrlog::platform::pathFromUtf8(outFile)
                         : vqrlog::platform::pathFromUtf8(outDir) / report::yearPageFile(year);
    if (!outDir.empty()) {
        for (int month = 1; month <= 12; ++month) {
            if (data.months[static_cast<std::size_t>(month - 1)].empty()) continue;
            if (const int status = monthReport(database, month, year, {}, outDir);
                status != kExitDone)
                return status;
        }
    }
    std::array<bool, 12> pageBeside{};
    for (int month = 1; month <= 12; ++month) {
        std::error_code ec;
        pageBeside[static_cast<std::size_t>(month - 1)] = std::filesystem::is_regular_file(
            file.parent_path() / report::monthPageFile(month, year), ec);
    }
    return writePage(file, report::renderYearPage(data, pageBeside));
}

// The database: `location` when given, else AccessDB of the settings file `settingsFile`
// (named with --config, which must then be there) or of the default one.
int report(std::string location, const std::optional<std::string>& settingsFile, int month,
           int year, const std::string& outFile, const std::string& outDir) {
    if (location.empty() || settingsFile) {
        const auto settings =
            settingsFile ? vqrlog::readChosenSettings(vqrlog::platform::pathFromUtf8(*settingsFile))
                         : vqrlog::readSettings();
        if (!settings) {
            fmt::print(stderr, "{}\n", vqrlog::terminalText(settings.error()));
            return kExitRefused;
        }
        if (location.empty()) location = settings->accessDB;
    }
    if (location.empty()) {
        fmt::print(stderr, "ERROR: Keine Datenbank angegeben (--db oder AccessDB in {}).\n",
                   vqrlog::terminalText(settingsFile.value_or(vqrlog::kSettingsFile)));
        return kExitRefused;
    }
    auto database = vqrlog::db::openQueryDatabase(location);
    if (!database) {
        fmt::print(stderr, "ERROR: Die Datenbank kann nicht geöffnet werden: {}\n",
                   vqrlog::terminalText(database.error()));
        return kExitRefused;
    }
    if (!outDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(vqrlog::platform::pathFromUtf8(outDir), ec);
        if (ec) {
            fmt::print(stderr, "ERROR: Der Ordner {} kann nicht angelegt werden: {}\n",
                       vqrlog::terminalText(outDir), ec.message());
            return kExitRefused;
        }
    }
    try {
        return month != 0 ? monthReport(**database, month, year, outFile, outDir)
                          : yearReport(**database, year, outFile, outDir);
    } catch (const vqrlog::db::QueryError& e) {
        fmt::print(stderr, "ERROR: Die Datenbank kann nicht gelesen werden: {}\n",
                   vqrlog::terminalText(e.what()));
        return kExitRefused;
    }
}

}  // namespace

int main(int argc, char** argv) {
    vqrlog::platform::prepareConsole(vqrlog::platform::Stream::Out);
    // On Windows argv is in the ANSI code page; a file name like "März.html" needs the wide
    // command line, taken as UTF-8.
    vqrlog::platform::Utf8CommandLine commandLine(argc, argv);

    CLI::App app{
        "Schreibt den Bericht eines Monats (Zugriffe, Benutzer, Verbindungen, Fehler, "
        "Datenqualität) oder, ohne --month, den eines Jahres (die Monate im "
        "Vergleich) als eine HTML-Seite, gelesen aus der Datenbank des Imports.",
        "vqrlog-report"};
    vqrlog::useGermanCommandLine(app, "vqrlog-report " VQRLOG_VERSION);
    app.footer(fmt::format(
        "Ohne --db gilt AccessDB aus {} (oder aus --config). Ohne --out: vqrlog-JJJJ-MM.html (das "
        "Jahr: "
        "vqrlog-JJJJ.html) im aktuellen Ordner oder in --out-dir.\n"
        "Exit-Status: 0 Bericht geschrieben, 1 abgelehnt (keine Zeilen, Datenbank oder Datei "
        "nicht zugänglich), 2 falscher Aufruf.",
        vqrlog::kSettingsFile));

    std::string db, out, outDir;
    int month = 0, year = 0;
    app.add_option("--db", db, "Datenbank: SQLite-Datei oder postgresql://-URI")->type_name("DB");
    app.add_option("--month", month, "Monat; ohne: der Bericht des Jahres")
        ->type_name("M")
        ->check(vqrlog::wholeNumberIn(1, 12));
    app.add_option("--year", year, "Jahr")
        ->type_name("Y")
        ->required()
        ->check(vqrlog::wholeNumberIn(1000, 9999));
    auto* outOption =
        app.add_option("--out", out, "Ausgabedatei (Vorgabe vqrlog-JJJJ-MM.html, vqrlog-JJJJ.html)")
            ->type_name("FILE");
    app.add_option("--out-dir", outDir,
                   "Ausgabeordner; mit dem Jahr auch die Seite jedes Monats mit Zeilen")
        ->type_name("DIR")
        ->excludes(outOption);
    std::string settingsFile;
    auto* configOption = app.add_option("--config", settingsFile,
                                        fmt::format("Einstellungsdatei mit AccessDB (ohne: {})",
                                                    vqrlog::kSettingsFile))
                             ->type_name("FILE");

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
    try {
        return report(db, configOption->count() > 0 ? std::optional(settingsFile) : std::nullopt,
                      month, year, out, outDir);
    } catch (const std::exception& e) {
        fmt::print(stderr, "ERROR: {}\n", vqrlog::terminalText(e.what()));
        return kExitRefused;
    }
}
