#pragma once
// vqrlog-report's command: the page of a month, or of a year with its months' pages beside it,
// read from the database an import filled. It only reads the database. It says what it wrote,
// or why it wrote nothing, and gives the program's exit status (app/exit_status.h).

#include <cstdio>
#include <optional>
#include <string>

#include "base/datetime.h"

namespace vqrlog::report {

// The options of the pages' settings (page_settings.h), each as given; one given replaces its
// key of the settings file, an empty one included ("--exclude-users ''": none left out).
struct PageOptions {
    std::optional<std::string> topRows;       // --top-rows
    std::optional<std::string> excludeUsers;  // --exclude-users
    std::optional<std::string> excludeHosts;  // --exclude-hosts
    std::optional<std::string> excludeSites;  // --exclude-sites
    std::optional<std::string> aliasFile;     // --aliases
    std::optional<std::string> pseudonyms;    // --pseudonyms ("ja"), --no-pseudonyms ("nein")
    std::optional<std::string> pseudonymKey;  // --pseudonym-key
};

// What to write, from which database, to where: the command line's options.
struct ReportRequest {
    std::string db;                           // --db; empty: AccessDB of the settings file
    std::optional<std::string> settingsFile;  // --config, which must be there; none: the
                                              // default file
    int month = 0;                            // 1..12; 0: the year's page
    int year = 0;
    std::string outFile;   // --out; empty: the page's own file name, in outDir
    std::string outDir;    // --out-dir, made when missing; empty: the current folder
    bool refresh = false;  // --refresh: the running month, its year and the index into outDir
                           // or, without it, the settings' ReportDir
    std::optional<DateTime> now;  // the clock's date for refresh; none: today
    PageOptions pages;
};

// Where the command says what it wrote (a line per page) and what went wrong: the program's
// standard output and standard error, or a test's files.
struct Messages {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
};

// Writes the page `request` asks for; with the year and outDir, first the page of every month
// of the year that holds rows, into outDir. The year page links each month whose page lies
// beside it, written now or before. Every page is written whole or not at all. The pages follow
// the settings of the settings file and `request.pages`; a setting refused (page_settings.h)
// writes nothing. Gives kExitDone, or kExitRefused when a setting is refused, the database
// can't be opened or read, holds no rows of the month or year, or a page or the folder can't
// be written; the pages written before that stay. Into a folder, the index of every year and
// month the database holds comes last.
// With refresh, the running month's pages (and on the first of a month the previous month's),
// the page of their year and the index, in one go; a month without rows yet is said and left
// out; without a folder given or set nothing is written, and that is said, not refused.
int writeReport(const ReportRequest& request, const Messages& messages = {});

}  // namespace vqrlog::report
