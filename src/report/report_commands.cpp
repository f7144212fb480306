#include "report/report_commands.h"

#include <fmt/format.h>

#include <array>
#include <filesystem>
#include <future>
#include <optional>
#include <system_error>
#include <vector>

#include "app/exit_status.h"
#include "app/settings.h"
#include "base/text.h"
#include "db/query.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "report/calendar_words.h"
#include "report/dated_rows.h"
#include "report/html_page.h"
#include "report/month_report.h"
#include "report/page_files.h"
#include "report/page_names.h"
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
    // one. Each page is written through later, all together: one at a time, that would take
    // many times the month's import.
    const auto writeEvery = [&](std::size_t first) {
        for (std::size_t i = first; i < shown.size(); i += 2) {
            const SubjectReport& subject = *shown[i];
            if (const int status = writePage(folder / subjectPageName(subject.kind, subject.name),
                                             renderSubjectPage(subject, subjects), quiet,
                                             platform::WriteThrough::Later);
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
    if (const auto synced = platform::syncFileSystemOf(platform::utf8FromPath(folder)); !synced) {
        fmt::print(messages.err, "ERROR: Die Seiten in {} können nicht geschrieben werden: {}\n",
                   terminalText(platform::utf8FromPath(folder)), synced.error());
        return kExitRefused;
    }
    fmt::print(messages.out, "Seiten der Benutzer und Client-Rechner geschrieben: {} in {}\n",
               pages + 1, terminalText(platform::utf8FromPath(folder)));
    return kExitDone;
}

// The users' figures of the months a folder gets, read on a second connection to the same
// snapshot, when there is one, a month ahead of the pages made on the first: they are the
// largest read of a folder, and the month's and year's figures are read meanwhile. At most the
// month whose pages are being written and the next one are held.
class SubjectReads {
  public:
    SubjectReads(QueryDatabase* beside, int year, std::vector<int> months)
        : m_beside(beside), m_year(year), m_months(std::move(months)) {
        readNext();
    }

    // The figures of `month`: those read beside when it was the month next in line, else
    // read now on `database`.
    MonthSubjects take(QueryDatabase& database, int month) {
        if (!m_ahead.valid() || m_aheadMonth != month)
            return collectSubjects(database, month, m_year);
        auto subjects = m_ahead.get();
        readNext();
        return subjects;
    }

  private:
    void readNext() {
        if (!m_beside || m_next >= m_months.size()) return;
        m_aheadMonth = m_months[m_next++];
        m_ahead = std::async(std::launch::async,
                             [beside = m_beside, month = m_aheadMonth, year = m_year] {
                                 return collectSubjects(*beside, month, year);
                             });
    }

    QueryDatabase* m_beside;
    int m_year;
    std::vector<int> m_months;
    std::size_t m_next = 0;
    int m_aheadMonth = 0;
    std::future<MonthSubjects> m_ahead;
};

// The page of one month; into a folder, with its users' pages beside it, their figures from
// `subjects`.
int monthReport(QueryDatabase& database, SubjectReads& subjects, int month, int year,
                const std::string& outFile, const std::string& outDir, const Messages& messages) {
    const bool subjectPages = outFile.empty() && !outDir.empty();
    const auto data = collectMonth(database, month, year);
    if (data.empty()) return refuseEmpty(monthTitle(month, year), messages);
    if (subjectPages)
        if (const int status =
                writeSubjectPages(subjects.take(database, month), month, year, outDir, messages);
            status != kExitDone)
            return status;
    return writePage(pageFile(outFile, outDir, monthPageFile(month, year)),
                     renderPage(data, subjectPages), messages);
}

// The year page; with `outDir`, every month of the year that holds rows gets its page there
// first.
int yearReport(QueryDatabase& database, QueryDatabase* beside, int year, const std::string& outFile,
               const std::string& outDir, const Messages& messages) {
    // The months that get pages, known before the year is read when the date-time indexes tell
    // at a glance: their users' figures are then read beside the year's.
    std::optional<std::vector<int>> months;
    if (!outDir.empty() && beside) months = monthsHoldingRows(database, year);
    std::optional<SubjectReads> subjects;
    if (months) subjects.emplace(beside, year, *months);
    const auto data = collectYear(database, year);
    if (data.empty()) return refuseEmpty(fmt::format("das Jahr {}", year), messages);
    const auto file = pageFile(outFile, outDir, yearPageFile(year));
    if (!outDir.empty()) {
        if (!months) {
            months.emplace();
            for (int month = 1; month <= 12; ++month)
                if (!data.months[static_cast<std::size_t>(month - 1)].empty())
                    months->push_back(month);
            subjects.emplace(beside, year, *months);
        }
        for (const int month : *months)
            if (const int status =
                    monthReport(database, *subjects, month, year, {}, outDir, messages);
                status != kExitDone)
                return status;
    }
    std::array<bool, 12> pageBeside{};
    for (int month = 1; month <= 12; ++month) {
        std::error_code ec;
        pageBeside[static_cast<std::size_t>(month - 1)] =
            std::filesystem::is_regular_file(file.parent_path() / monthPageFile(month, year), ec);
    }
    return writePage(file, renderYearPage(data, pageBeside), messages);
}

}  // namespace

int writeReport(const ReportRequest& request, const Messages& messages) {
    std::string location = request.db;
    const auto& settingsFile = request.settingsFile;
    if (location.empty() || settingsFile) {
        const auto settings = settingsFile
                                  ? readChosenSettings(platform::pathFromUtf8(*settingsFile))
                                  : readSettings();
        if (!settings) {
            fmt::print(messages.err, "{}\n", terminalText(settings.error()));
            return kExitRefused;
        }
        if (location.empty()) location = settings->accessDB;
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
        // Users' pages are read on a second connection, beside the first.
        std::unique_ptr<QueryDatabase> beside;
        if (!request.outDir.empty() && request.outFile.empty()) beside = (*database)->alongside();
        if (request.month == 0)
            return yearReport(**database, beside.get(), request.year, request.outFile,
                              request.outDir, messages);
        SubjectReads subjects(beside.get(), request.year, {request.month});
        return monthReport(**database, subjects, request.month, request.year, request.outFile,
                           request.outDir, messages);
    } catch (const QueryError& e) {
        fmt::print(messages.err, "ERROR: Die Datenbank kann nicht gelesen werden: {}\n",
                   terminalText(e.what()));
        return kExitRefused;
    }
}

}  // namespace vqrlog::report
