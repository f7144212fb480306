#include "report/report_commands.h"

#include <fmt/format.h>

#include <array>
#include <filesystem>
#include <future>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/exit_status.h"
#include "app/retention.h"
#include "app/settings.h"
#include "app/start_up.h"
#include "base/text.h"
#include "db/query.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "report/calendar_words.h"
#include "report/dated_rows.h"
#include "report/html_page.h"
#include "report/index_page.h"
#include "report/index_report.h"
#include "report/month_report.h"
#include "report/page_files.h"
#include "report/page_names.h"
#include "report/page_settings.h"
#include "report/pages_let_go.h"
#include "report/subject_page.h"
#include "report/subject_report.h"
#include "report/year_page.h"

namespace vqrlog::report {

namespace {

// Writes `page` to `file` and says so; the exit status.
int writePage(const std::filesystem::path& file, std::string_view page, const Messages& messages,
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
int writeSubjectPages(const MonthSubjects& subjects, int month, int year, const std::string& outDir,
                      const Messages& messages) {
    const auto folder = platform::pathFromUtf8(outDir) / subjectFolder(month, year);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        fmt::print(messages.err, "ERROR: Der Ordner {} kann nicht angelegt werden: {}\n",
                   terminalText(platform::utf8FromPath(folder)), ec.message());
        return kExitRefused;
    }
    const Messages quiet{nullptr, messages.err};
    std::vector<const SubjectReport*> shown;
    for (const auto* list : {&subjects.users, &subjects.hosts})
        for (const auto& subject : *list)
            if (subject.access.count > 0) shown.push_back(&subject);  // events only: no figures
    // Making thousands of pages is most of a folder's work: a second thread takes every other
    // one. The pages are written through together, the disk writing while the next are made:
    // one at a time, that would take many times the month's import.
    const std::string folderName = platform::utf8FromPath(folder);
    const auto refuseUnwritten = [&](const std::string& reason) {
        fmt::print(messages.err, "ERROR: Die Seiten in {} können nicht geschrieben werden: {}\n",
                   terminalText(folderName), reason);
        return kExitRefused;
    };
    auto writeThrough = platform::FileSystemWriteThrough::start(folderName);
    if (!writeThrough) return refuseUnwritten(writeThrough.error());
    const auto writeEvery = [&](std::size_t first) {
        fmt::memory_buffer page;  // each page is made where the one before it was
        for (std::size_t i = first; i < shown.size(); i += 2) {
            const SubjectReport& subject = *shown[i];
            renderSubjectPage(page, subject, subjects);
            if (const int status =
                    writePage(folder / subjectPageName(subject.kind, subject.name),
                              {page.data(), page.size()}, quiet, platform::WriteThrough::Later);
                status != kExitDone)
                return status;
        }
        return kExitDone;
    };
    auto second = std::async(std::launch::async, writeEvery, std::size_t{1});
    const int firstStatus = writeEvery(0);
    if (const int secondStatus = second.get(); secondStatus != kExitDone) return secondStatus;
    if (firstStatus != kExitDone) return firstStatus;
    const std::size_t pages = shown.size();
    if (const int status = writePage(folder / hostsPageName(), renderHostsPage(subjects), quiet);
        status != kExitDone)
        return status;
    if (const auto synced = (*writeThrough)->finish(); !synced)
        return refuseUnwritten(synced.error());
    fmt::print(messages.out, "Seiten der Benutzer und Client-Rechner geschrieben: {} in {}\n",
               pages + 1, terminalText(folderName));
    return kExitDone;
}

// What a month's pages show, its rows read once: the month's figures, its users' and hosts' (for
// a folder) and `year`'s, when given.
struct MonthRead {
    MonthReport month;
    std::optional<MonthSubjects> subjects;
};

MonthRead readMonth(QueryDatabase& database, CalendarMonth period, bool withSubjects,
                    const PageSettings& pages, YearCollection* year = nullptr) {
    const auto month = monthCollection(database, period.month, period.year, pages);
    const auto subjects = withSubjects ? subjectCollection(period.month, period.year, pages)
                                       : std::unique_ptr<SubjectCollection>();
    // Reading the rows and numbering their names takes about as long as tallying them all: with
    // the users' pages to tally, every sink tallies beside.
    std::vector<DatedRowSink*> sinks{month.get()}, none;
    if (year) sinks.push_back(year);
    if (subjects) sinks.push_back(subjects.get());
    const auto& here = subjects ? none : sinks;
    const auto& beside = subjects ? sinks : none;
    const auto span = monthSpan(period.month, period.year);
    readDatedRows(database, span.from, span.to, here, beside);
    MonthRead read{month->finish(), std::nullopt};
    if (subjects) read.subjects = subjects->finish();
    return read;
}

// The page of the month `read` holds; into a folder, with its users' pages beside it when they
// were read.
int writeMonthPages(const MonthRead& read, const std::string& outFile, const std::string& outDir,
                    const Messages& messages) {
    const auto& data = read.month;
    if (read.subjects)
        if (const int status =
                writeSubjectPages(*read.subjects, data.month, data.year, outDir, messages);
            status != kExitDone)
            return status;
    return writePage(pageFile(outFile, outDir, monthPageFile(data.month, data.year)),
                     renderPage(data, read.subjects.has_value()), messages);
}

// The page of one month; into a folder, with its users' pages beside it. `year`, when given,
// tallies the month's rows too.
int monthReport(QueryDatabase& database, CalendarMonth period, const std::string& outFile,
                const std::string& outDir, const PageSettings& pages, const Messages& messages,
                YearCollection* year = nullptr) {
    const bool subjectPages = outFile.empty() && !outDir.empty();
    const auto read = readMonth(database, period, subjectPages, pages, year);
    if (read.month.empty()) return refuseEmpty(monthTitle(period.month, period.year), messages);
    return writeMonthPages(read, outFile, outDir, messages);
}

// Whether a page of that name lies in `folder`, written now or before.
bool pageIn(const std::filesystem::path& folder, std::string_view name) {
    std::error_code ec;
    return std::filesystem::is_regular_file(folder / name, ec);
}

// The year page of `data` into `file`, linking each month whose page lies beside it.
int writeYearPage(const std::filesystem::path& file, const YearReport& data,
                  const Messages& messages) {
    std::array<bool, 12> pageBeside{};
    for (int month = 1; month <= 12; ++month)
        pageBeside[static_cast<std::size_t>(month - 1)] =
            pageIn(file.parent_path(), monthPageFile(month, data.year));
    return writePage(file, renderYearPage(data, pageBeside), messages);
}

// The year page; with `outDir`, every month of the year that holds rows gets its page there
// first. The year as read goes to `read`, for the index.
int yearReport(QueryDatabase& database, int year, const std::string& outFile,
               const std::string& outDir, const PageSettings& pages, const Messages& messages,
               std::vector<YearReport>& read) {
    YearReport data;
    // When the date-time indexes tell at a glance which months hold rows, the year's figures are
    // tallied from the rows each month's pages read; otherwise the year is read first, for them.
    const auto held = outDir.empty() ? std::nullopt : monthsHoldingRows(database, year);
    if (held) {
        const auto collection = yearCollection(database, year, pages);
        for (const int month : *held)
            if (const int status = monthReport(database, {month, year}, {}, outDir, pages, messages,
                                               collection.get());
                status != kExitDone)
                return status;
        data = collection->finish();
    } else {
        data = collectYear(database, year, pages);
        if (!data.empty() && !outDir.empty())
            for (int month = 1; month <= 12; ++month) {
                if (data.months[static_cast<std::size_t>(month - 1)].empty()) continue;
                if (const int status =
                        monthReport(database, {month, year}, {}, outDir, pages, messages);
                    status != kExitDone)
                    return status;
            }
    }
    if (data.empty()) return refuseEmpty(fmt::format("das Jahr {}", year), messages);
    const int status = writeYearPage(pageFile(outFile, outDir, yearPageFile(year)), data, messages);
    read.push_back(std::move(data));
    return status;
}

// The index of every year and month the database holds into `outDir`, linking the pages that
// lie there; the years in `read` are not read again.
int writeIndex(QueryDatabase& database, const std::string& outDir, std::vector<YearReport> read,
               const Messages& messages) {
    const auto folder = platform::pathFromUtf8(outDir);
    const auto index = collectIndex(database, std::move(read));
    return writePage(
        folder / indexPageFile(),
        renderIndexPage(index, [&](std::string_view name) { return pageIn(folder, name); }),
        messages);
}

// The months a scheduled run refreshes: the running one, and on the first of a month also the
// month just ended, whose last hours the month-end run completes that day.
std::vector<CalendarMonth> monthsToRefresh(const DateTime& now) {
    std::vector<CalendarMonth> months;
    if (now.day == 1) months.push_back(defaultPeriod(now));
    months.push_back({now.month, now.year});
    return months;
}

// The running month's pages, its year's page and the index into `outDir` in one go; a month or
// year without rows yet (the first hours of a month) is said and left out, not refused. The
// years are read on the second connection, when there is one, while the months' pages are made.
int refreshFolder(QueryDatabase& database, QueryDatabase* beside, const std::string& outDir,
                  const DateTime& now, std::optional<int> monthsKept, const PageSettings& pages,
                  const Messages& messages) {
    // The pages of months the retention lets go from the database go from the folder too: they
    // name the same users and sites.
    if (monthsKept) {
        const CalendarMonth firstKept = firstMonthKept(now, *monthsKept);
        const auto removed = removePagesBefore(platform::pathFromUtf8(outDir), firstKept);
        if (!removed) {
            fmt::print(messages.err, "ERROR: Alte Seiten können nicht entfernt werden: {}\n",
                       terminalText(removed.error()));
            return kExitRefused;
        }
        if (*removed > 0)
            fmt::print(messages.out, "Seiten der Monate vor {} entfernt (KeepMonths={}): {}\n",
                       firstKept.text(), *monthsKept, *removed);
    }
    const auto months = monthsToRefresh(now);
    std::vector<int> years;
    for (const auto& period : months)
        if (years.empty() || years.back() != period.year) years.push_back(period.year);
    const auto readYears = [&pages, years](QueryDatabase& on) {
        std::vector<YearReport> read;
        for (const int year : years) read.push_back(collectYear(on, year, pages));
        return read;
    };
    // The future's end waits for the reading beside, however this returns.
    std::future<std::vector<YearReport>> yearsBeside;
    if (beside) yearsBeside = std::async(std::launch::async, readYears, std::ref(*beside));
    for (const auto& period : months) {
        const auto read = readMonth(database, period, true, pages);
        if (read.month.empty()) {
            fmt::print(messages.out,
                       "Keine Zeilen für {}; seine Seite folgt nach dem ersten Import.\n",
                       monthTitle(period.month, period.year));
            continue;
        }
        if (const int status = writeMonthPages(read, {}, outDir, messages); status != kExitDone)
            return status;
    }
    std::vector<YearReport> read;
    for (auto& data : yearsBeside.valid() ? yearsBeside.get() : readYears(database)) {
        if (data.empty()) continue;
        if (const int status = writeYearPage(
                platform::pathFromUtf8(outDir) / yearPageFile(data.year), data, messages);
            status != kExitDone)
            return status;
        read.push_back(std::move(data));
    }
    return writeIndex(database, outDir, std::move(read), messages);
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
    std::string outDir = request.outDir;
    const auto& settingsFile = request.settingsFile;
    const bool folderFromSettings = request.refresh && outDir.empty();
    // Read with --db too: the pages' settings are there.
    const auto settings =
        settingsFile ? readChosenSettings(platform::pathFromUtf8(*settingsFile)) : readSettings();
    if (!settings) {
        fmt::print(messages.err, "{}\n", terminalText(settings.error()));
        return kExitRefused;
    }
    if (location.empty()) location = settings->accessDB;
    if (folderFromSettings) outDir = settings->reportDir;
    const auto pages = readPageSettings(pageSettingTexts(*settings, request.pages));
    if (!pages) {
        fmt::print(messages.err, "{}\n", terminalText(pages.error()));
        return kExitRefused;
    }
    // The scheduled run refreshes pages only where the administrator named a folder for them.
    if (request.refresh && outDir.empty()) {
        fmt::print(messages.out,
                   "Kein Ordner für die Seiten (--out-dir oder ReportDir in {}); es wurden keine "
                   "Seiten geschrieben.\n",
                   terminalText(settingsFile.value_or(kSettingsFile)));
        return kExitDone;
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
    if (!outDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(platform::pathFromUtf8(outDir), ec);
        if (ec) {
            fmt::print(messages.err, "ERROR: Der Ordner {} kann nicht angelegt werden: {}\n",
                       terminalText(outDir), ec.message());
            return kExitRefused;
        }
    }
    try {
        if (request.refresh) {
            const auto kept = monthsKept(*settings);
            if (!kept) {
                fmt::print(messages.err, "{}\n", terminalText(kept.error()));
                return kExitRefused;
            }
            // The years are read on a second connection, beside the first.
            const auto beside = (*database)->alongside();
            return refreshFolder(**database, beside.get(), outDir, request.now.value_or(today()),
                                 *kept, *pages, messages);
        }
        std::vector<YearReport> read;
        const int status = request.month != 0
                               ? monthReport(**database, {request.month, request.year},
                                             request.outFile, outDir, *pages, messages)
                               : yearReport(**database, request.year, request.outFile, outDir,
                                            *pages, messages, read);
        // A folder of pages gets its index, which links every page that lies there.
        if (status != kExitDone || outDir.empty() || !request.outFile.empty()) return status;
        return writeIndex(**database, outDir, std::move(read), messages);
    } catch (const QueryError& e) {
        fmt::print(messages.err, "ERROR: Die Datenbank kann nicht gelesen werden: {}\n",
                   terminalText(e.what()));
        return kExitRefused;
    }
}

}  // namespace vqrlog::report
