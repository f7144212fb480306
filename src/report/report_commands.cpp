#include "report/report_commands.h"

#include <fmt/format.h>

#include <array>
#include <filesystem>
#include <system_error>

#include "app/exit_status.h"
#include "app/settings.h"
#include "base/text.h"
#include "db/query.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "report/calendar_words.h"
#include "report/html_page.h"
#include "report/month_report.h"
#include "report/page_files.h"
#include "report/page_names.h"
#include "report/page_settings.h"
#include "report/subject_page.h"
#include "report/subject_report.h"
#include "report/year_page.h"

namespace vqrlog::report {

namespace {

// Writes `page` to `file` and says so; the exit status.
int writePage(const std::filesystem::path& file, const std::string& page, const Messages& messages,
              platform::WriteThrough writeThrough = platform::WriteThrough::Each) {
    const std::string name = platform::utf8FromPath(file);
    // Whole or not at all: a page cut short by a full disk would look like a month with less
    // traffic.
    if (const auto written = platform::writeFileAtomically(name, page, writeThrough); !written) {
        fmt::print(messages.err, "ERROR: Der Bericht kann nicht geschrieben werden: {}: {}\n",
                   terminalText(name), written.error());
        return kExitRefused;
    }
    if (messages.out) fmt::print(messages.out, "Bericht geschrieben: {}\n", terminalText(name));
    return kExitDone;
}

int refuseEmpty(const std::string& what, const Messages& messages) {
    fmt::print(messages.err,
               "ERROR: Die Datenbank enthält keine Zeilen für {}; es wurde kein Bericht "
               "geschrieben.\n",
               what);
    return kExitRefused;
}

// The file `outFile`, or `ownName` in `outDir` (or here).
std::filesystem::path pageFile(const std::string& outFile, const std::string& outDir,
                               const std::string& ownName) {
    if (!outFile.empty()) return platform::pathFromUtf8(outFile);
    return platform::pathFromUtf8(outDir) / ownName;
}

// The pages of the month's users, and of the hosts of its requests without a user, into
// their folder in `outDir`; each page is said as written only when something goes wrong, since
// a month has thousands. The exit status.
int writeSubjectPages(QueryDatabase& database, int month, int year, const std::string& outDir,
                      const PageSettings& pageSettings, const Messages& messages) {
    const auto folder = platform::pathFromUtf8(outDir) / subjectFolder(month, year);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        fmt::print(messages.err, "ERROR: Der Ordner {} kann nicht angelegt werden: {}\n",
                   terminalText(platform::utf8FromPath(folder)), ec.message());
        return kExitRefused;
    }
    const Messages quiet{nullptr, messages.err};
    const auto subjects = collectSubjects(database, month, year, pageSettings);
    std::size_t pages = 0;
    for (const auto* list : {&subjects.users, &subjects.hosts})
        for (const auto& subject : *list) {
            if (subject.access.count == 0) continue;  // events only: no figures to show
            // Thousands of pages, each written through on its own, would take many times
            // the month's import: they are written through together below.
            if (const int status = writePage(folder / subjectPageName(subject.kind, subject.name),
                                             renderSubjectPage(subject, subjects), quiet,
                                             platform::WriteThrough::Later);
                status != kExitDone)
                return status;
            ++pages;
        }
    if (const int status = writePage(folder / hostsPageName(), renderHostsPage(subjects), quiet);
        status != kExitDone)
        return status;
    if (const auto synced = platform::syncFileSystemOf(platform::utf8FromPath(folder)); !synced) {
        fmt::print(messages.err, "ERROR: Die Seiten in {} können nicht geschrieben werden: {}\n",
                   terminalText(platform::utf8FromPath(folder)), synced.error());
        return kExitRefused;
    }
    fmt::print(messages.out, "Seiten der Benutzer und Client-Rechner geschrieben: {} in {}\n",
               pages + 1, terminalText(platform::utf8FromPath(folder)));
    return kExitDone;
}

// The page of one month; into a folder, with its users' pages beside it.
int monthReport(QueryDatabase& database, int month, int year, const std::string& outFile,
                const std::string& outDir, const PageSettings& pages, const Messages& messages) {
    const auto data = collectMonth(database, month, year, pages);
    if (data.empty()) return refuseEmpty(monthTitle(month, year), messages);
    const bool subjectPages = outFile.empty() && !outDir.empty();
    if (subjectPages)
        if (const int status = writeSubjectPages(database, month, year, outDir, pages, messages);
            status != kExitDone)
            return status;
    return writePage(pageFile(outFile, outDir, monthPageFile(month, year)),
                     renderPage(data, subjectPages), messages);
}

// The year page; with `outDir`, every month of the year that holds rows gets its page there
// first.
int yearReport(QueryDatabase& database, int year, const std::string& outFile,
               const std::string& outDir, const PageSettings& pages, const Messages& messages) {
    const auto data = collectYear(database, year, pages);
    if (data.empty()) return refuseEmpty(fmt::format("das Jahr {}", year), messages);
    const auto file = pageFile(outFile, outDir, yearPageFile(year));
    if (!outDir.empty()) {
        for (int month = 1; month <= 12; ++month) {
            if (data.months[static_cast<std::size_t>(month - 1)].empty()) continue;
            if (const int status = monthReport(database, month, year, {}, outDir, pages, messages);
                status != kExitDone)
                return status;
        }
    }
    std::array<bool, 12> pageBeside{};
    for (int month = 1; month <= 12; ++month) {
        std::error_code ec;
        pageBeside[static_cast<std::size_t>(month - 1)] =
            std::filesystem::is_regular_file(file.parent_path() / monthPageFile(month, year), ec);
    }
    return writePage(file, renderYearPage(data, pageBeside), messages);
}

// The pages' settings: the settings file's, each option given replacing its key.
PageSettingTexts pageSettingTexts(const Settings& settings, const PageOptions& options) {
    PageSettingTexts texts{settings.topRows,      settings.excludeUsers, settings.excludeHosts,
                           settings.excludeSites, settings.aliasFile,    settings.pseudonyms,
                           settings.pseudonymKey};
    for (auto [text, option] : {std::pair{&texts.topRows, &options.topRows},
                                std::pair{&texts.excludeUsers, &options.excludeUsers},
                                std::pair{&texts.excludeHosts, &options.excludeHosts},
                                std::pair{&texts.excludeSites, &options.excludeSites},
                                std::pair{&texts.aliasFile, &options.aliasFile},
                                std::pair{&texts.pseudonyms, &options.pseudonyms},
                                std::pair{&texts.pseudonymKey, &options.pseudonymKey}})
        if (*option) *text = **option;
    return texts;
}

}  // namespace

int writeReport(const ReportRequest& request, const Messages& messages) {
    std::string location = request.db;
    const auto& settingsFile = request.settingsFile;
    // Read with --db too: the pages' settings are there.
    const auto settings =
        settingsFile ? readChosenSettings(platform::pathFromUtf8(*settingsFile)) : readSettings();
    if (!settings) {
        fmt::print(messages.err, "{}\n", terminalText(settings.error()));
        return kExitRefused;
    }
    if (location.empty()) location = settings->accessDB;
    const auto pages = readPageSettings(pageSettingTexts(*settings, request.pages));
    if (!pages) {
        fmt::print(messages.err, "{}\n", terminalText(pages.error()));
        return kExitRefused;
    }
    if (location.empty()) {
        fmt::print(messages.err, "ERROR: Keine Datenbank angegeben (--db oder AccessDB in {}).\n",
                   terminalText(settingsFile.value_or(kSettingsFile)));
        return kExitRefused;
    }
    auto database = db::openQueryDatabase(location);
    if (!database) {
        fmt::print(messages.err, "ERROR: Die Datenbank kann nicht geöffnet werden: {}\n",
                   terminalText(database.error()));
        return kExitRefused;
    }
    if (!request.outDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(platform::pathFromUtf8(request.outDir), ec);
        if (ec) {
            fmt::print(messages.err, "ERROR: Der Ordner {} kann nicht angelegt werden: {}\n",
                       terminalText(request.outDir), ec.message());
            return kExitRefused;
        }
    }
    try {
        return request.month != 0 ? monthReport(**database, request.month, request.year,
                                                request.outFile, request.outDir, *pages, messages)
                                  : yearReport(**database, request.year, request.outFile,
                                               request.outDir, *pages, messages);
    } catch (const QueryError& e) {
        fmt::print(messages.err, "ERROR: Die Datenbank kann nicht gelesen werden: {}\n",
                   terminalText(e.what()));
        return kExitRefused;
    }
}

}  // namespace vqrlog::report
