/*
 * Deletes report pages older than a given month, recognising them by the exact form of their names
 * and leaving everything else in the folder alone. It first collects the month and year pages and
 * the months' own folders, then the pages inside those folders, and deletes after all listing is
 * done. Folders come last, because they can go only once they are empty.
 */
#include "report/pages_let_go.h"

#include <fmt/format.h>

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/paths.h"

namespace vqrlog::report {

namespace {

namespace fs = std::filesystem;

// The number of `digits` digits at the start of `text`.
std::optional<int> leadingNumber(std::string_view text, std::size_t digits) {
    // from_chars stops at the first character that is no digit, so requiring it to reach the end
    // refuses "20x4", where it would stop after two.
    int number = 0;
    if (text.size() < digits ||
        std::from_chars(text.data(), text.data() + digits, number).ptr != text.data() + digits)
        return std::nullopt;
    return number;
}

// The month of "vqrlog-YYYY-MM" followed by `rest` exactly.
std::optional<CalendarMonth> monthNamed(std::string_view name, std::string_view rest) {
    // For "vqrlog-2004-03.html" the length must be 7 + 7 + 5 = 19. It is checked before the dash
    // at index 11 is read, which keeps that index within the name.
    constexpr std::string_view kPrefix = "vqrlog-";
    if (!name.starts_with(kPrefix) || name.size() != kPrefix.size() + 7 + rest.size() ||
        !name.ends_with(rest) || name[kPrefix.size() + 4] != '-')
        return std::nullopt;
    name.remove_prefix(kPrefix.size());
    const auto year = leadingNumber(name, 4);
    const auto month = leadingNumber(name.substr(5), 2);
    if (!year || !month || *month < 1 || *month > 12) return std::nullopt;
    return CalendarMonth{*month, *year};
}

// The year of "vqrlog-YYYY.html".
std::optional<int> yearNamed(std::string_view name) {
    // The 9 are four digits of the year and ".html". A month's page is three characters longer, so
    // no name passes as both.
    constexpr std::string_view kPrefix = "vqrlog-";
    if (!name.starts_with(kPrefix) || name.size() != kPrefix.size() + 9 || !name.ends_with(".html"))
        return std::nullopt;
    return leadingNumber(name.substr(kPrefix.size()), 4);
}

// A user's or host's page, or the page of the hosts, as the month's folder holds them.
bool isSubjectPage(std::string_view name) {
    return name.ends_with(".html") && (name.starts_with("benutzer-") ||
                                       name.starts_with("rechner-") || name == "rechner.html");
}

// symlink_status() does not follow links, so a link named like a page is not taken for one. If the
// status can't be read, the type is not regular and the entry is left alone.
bool isPlainFile(const fs::directory_entry& entry) {
    std::error_code ec;
    return entry.symlink_status(ec).type() == fs::file_type::regular;
}

bool isPlainFolder(const fs::directory_entry& entry) {
    std::error_code ec;
    return entry.symlink_status(ec).type() == fs::file_type::directory;
}

}  // namespace

// Returns the number of page files dealt with; folders are not counted. A year's page goes only
// when its whole year lies before `firstKept`: with March 2004, the page of 2003 is removed and
// that of 2004 stays.
Result<std::size_t> removePagesBefore(const fs::path& folder, CalendarMonth firstKept) {
    std::error_code ec;
    // Paths are gathered first because it is unspecified whether a directory iterator notices
    // entries removed while it runs.
    std::vector<fs::path> files, subjectFolders;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = platform::utf8FromPath(entry.path().filename());
        if (const auto month = monthNamed(name, ".html"); month && *month < firstKept) {
            if (isPlainFile(entry)) files.push_back(entry.path());
        } else if (const auto year = yearNamed(name); year && *year < firstKept.year) {
            if (isPlainFile(entry)) files.push_back(entry.path());
        } else if (const auto own = monthNamed(name, ""); own && *own < firstKept) {
            if (isPlainFolder(entry)) subjectFolders.push_back(entry.path());
        }
    }
    if (ec) return fail(fmt::format("{}: {}", platform::utf8FromPath(folder), ec.message()));
    for (const auto& subjects : subjectFolders) {
        for (const auto& entry : fs::directory_iterator(subjects, ec))
            if (isSubjectPage(platform::utf8FromPath(entry.path().filename())) &&
                isPlainFile(entry))
                files.push_back(entry.path());
        if (ec) return fail(fmt::format("{}: {}", platform::utf8FromPath(subjects), ec.message()));
    }
    std::size_t removed = 0;
    for (const auto& file : files) {
        // remove() returns false without an error when the file is already gone, and such a file
        // still counts. A real error stops the work; files deleted before it stay deleted, and
        // later ones remain for another call.
        if (!fs::remove(file, ec) && ec)
            return fail(fmt::format("{}: {}", platform::utf8FromPath(file), ec.message()));
        ++removed;
    }
    // A folder that still holds something of someone else's stays.
    for (const auto& subjects : subjectFolders)
        if (fs::is_empty(subjects, ec) && !ec) fs::remove(subjects, ec);
    // Errors from checking or removing a folder are not reported: the pages are gone by then, and
    // an old folder left behind does not make the call fail.
    return removed;
}

}  // namespace vqrlog::report
