// vqrlog-report: the report of one month as a single HTML page, read from the database an
// import filled. It only reads.

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/command_line.h"
#include "app/settings.h"
#include "db/query.h"
#include "platform/arguments.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/terminal.h"
#include "report/html_page.h"
#include "report/month_report.h"

namespace {

constexpr int kExitWritten = 0;
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

// Writes `text` to `file` whole or not at all: a page cut short by a full disk would look
// like a month with less traffic. `file` is UTF-8, as the command line gives it.
std::string writeWhole(const std::string& file, const std::string& text) {
    const std::string temporary = file + ".tmp";
    std::FILE* out = vqrlog::platform::openForWriting(temporary);
    if (out == nullptr) return std::strerror(errno);
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    const int writeErrno = errno;
    if (std::fclose(out) != 0 || !written) {
        const std::string reason = std::strerror(written ? errno : writeErrno);
        std::filesystem::remove(vqrlog::platform::pathFromUtf8(temporary));
        return reason;
    }
    std::error_code ec;
    std::filesystem::rename(vqrlog::platform::pathFromUtf8(temporary),
                            vqrlog::platform::pathFromUtf8(file), ec);
    if (ec) {
        std::filesystem::remove(vqrlog::platform::pathFromUtf8(temporary));
        return ec.message();
    }
    return {};
}

int report(std::string location, int month, int year, std::string outFile) {
    if (location.empty()) location = vqrlog::readSettings().accessDB;
    if (location.empty()) {
        fmt::print(stderr, "ERROR: Keine Datenbank angegeben (--db oder AccessDB in {}).\n",
                   vqrlog::kSettingsFile);
        return kExitRefused;
    }
    auto database = vqrlog::db::openQueryDatabase(location);
    if (!database) {
        fmt::print(stderr, "ERROR: Die Datenbank kann nicht geöffnet werden: {}\n",
                   database.error());
        return kExitRefused;
    }
    vqrlog::report::MonthReport data;
    try {
        data = vqrlog::report::collectMonth(**database, month, year);
    } catch (const vqrlog::db::QueryError& e) {
        fmt::print(stderr, "ERROR: Die Datenbank kann nicht gelesen werden: {}\n", e.what());
        return kExitRefused;
    }
    if (data.empty()) {
        fmt::print(stderr,
                   "ERROR: Die Datenbank enthält keine Zeilen für {}; es wurde kein Bericht "
                   "geschrieben.\n",
                   vqrlog::report::monthTitle(month, year));
        return kExitRefused;
    }
    if (outFile.empty()) outFile = fmt::format("vqrlog-{:04}-{:02}.html", year, month);
    const std::string page = vqrlog::report::renderPage(data);
    if (const auto error = writeWhole(outFile, page); !error.empty()) {
        fmt::print(stderr, "ERROR: Der Bericht kann nicht geschrieben werden: {}: {}\n", outFile,
                   error);
        return kExitRefused;
    }
    fmt::print("Bericht geschrieben: {}\n", outFile);
    return kExitWritten;
}

}  // namespace

int main(int argc, char** argv) {
    vqrlog::platform::prepareConsole(vqrlog::platform::Stream::Out);
    // On Windows argv is in the ANSI code page; a file name like "März.html" needs the wide
    // command line, taken as UTF-8.
    std::vector<std::string> arguments = vqrlog::platform::utf8Arguments(argc, argv);
    std::vector<char*> utf8Argv;
    for (auto& argument : arguments) utf8Argv.push_back(argument.data());
    utf8Argv.push_back(nullptr);

    CLI::App app{"Schreibt den Bericht eines Monats (Zugriffe, Benutzer, Verbindungen, Fehler, "
                 "Datenqualität) als eine HTML-Seite, gelesen aus der Datenbank des Imports.",
                 "vqrlog-report"};
    vqrlog::useGermanCommandLine(app, "vqrlog-report " VQRLOG_VERSION);
    app.footer(fmt::format(
        "Ohne --db gilt AccessDB aus {}. Ohne --out: vqrlog-JJJJ-MM.html im aktuellen Ordner.\n"
        "Exit-Status: 0 Bericht geschrieben, 1 abgelehnt (keine Zeilen, Datenbank oder Datei "
        "nicht zugänglich), 2 falscher Aufruf.",
        vqrlog::kSettingsFile));

    std::string db, out;
    int month = 0, year = 0;
    app.add_option("--db", db, "Datenbank: SQLite-Datei oder postgresql://-URI")
        ->type_name("DB");
    app.add_option("--month", month, "Monat")
        ->type_name("M")
        ->required()
        ->check(vqrlog::wholeNumberIn(1, 12));
    app.add_option("--year", year, "Jahr")
        ->type_name("Y")
        ->required()
        ->check(vqrlog::wholeNumberIn(1000, 9999));
    app.add_option("--out", out, "Ausgabedatei (Vorgabe vqrlog-JJJJ-MM.html)")->type_name("FILE");

    try {
        app.parse(static_cast<int>(arguments.size()), utf8Argv.data());
    } catch (const CLI::ParseError& e) {
        // CLI11's own codes for a fault are 100 and up; scripts expect 2 for a wrong call.
        return app.exit(e) == 0 ? 0 : kExitUsage;
    }
    try {
        return report(db, month, year, out);
    } catch (const std::exception& e) {
        fmt::print(stderr, "ERROR: {}\n", e.what());
        return kExitRefused;
    }
}
