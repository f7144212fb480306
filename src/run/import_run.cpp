#include "run/import_run.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <optional>
#include <unordered_map>

#include "base/text.h"
#include "importers/line_reader.h"
#include "importers/log_kinds.h"
#include "run/offer_order.h"

namespace vqrlog {

namespace {

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The ordinary files of a folder (no folders, no hidden files), by their lower-case names:
// a folder copied from the proxy's machine may hold pa980315.log for PA980315.LOG.
using FolderIndex = std::unordered_map<std::string, std::string>;

FolderIndex listOrdinaryFiles(const std::filesystem::path& folder) {
    FolderIndex files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        if (name.starts_with('.') || !entry.is_regular_file()) continue;
        const auto key = lowerCase(name);
        // Of names that differ in case only, an exact match wins; see resolve().
        files.emplace(key, name);
    }
    return files;
}

std::string resolve(const FolderIndex& files, const std::string& folder, const std::string& name) {
    if (files.contains(lowerCase(name)) &&
        std::filesystem::is_regular_file(std::filesystem::path(folder) / name))
        return folder + name;
    const auto found = files.find(lowerCase(name));
    return folder + (found != files.end() ? found->second : name);
}

// The input a failure part way is about, so that the user can correct it: the database for
// the engine's errors (no tables, locked, disk full), the log folder for a log file or the
// folder itself that cannot be read. Nothing for a failure that no input can mend.
std::optional<Input> inputAtFault(const std::exception& error) {
    if (dynamic_cast<const db::DatabaseError*>(&error)) return Input::accessdb;
    if (dynamic_cast<const FileError*>(&error) ||
        dynamic_cast<const std::filesystem::filesystem_error*>(&error))
        return Input::logpath;
    return std::nullopt;
}

}  // namespace

std::string finishedMessage(std::int64_t rejected) {
    std::string text(run_message::finished);
    if (rejected == 1)
        text += "\n1 Zeile passte nicht in ihr Format; sie steht in der Tabelle proxy_reject.";
    else if (rejected > 1)
        text += fmt::format(
            "\n{} Zeilen passten nicht in ihr Format; sie stehen in der Tabelle proxy_reject.",
            rejected);
    return text;
}

RunOutcome ImportRun::run() {
    if (!openDatabase()) return RunOutcome::Refused;
    if (!checkLogFolder()) return RunOutcome::Refused;
    const auto month = checkNumber(Input::monat, 1, 12, run_message::invalidMonth);
    if (!month) return RunOutcome::Refused;
    const auto year = checkNumber(Input::jahr, kFirstYear, kLastYear, run_message::invalidYear);
    if (!year) return RunOutcome::Refused;
    return importMonth(*month, *year);
}

bool ImportRun::openDatabase() {
    auto opened = db::OpenDatabase(trimBlanks(m_view.inputText(Input::accessdb)));
    if (!opened) {
        m_view.alert(run_message::invalidDatabase);
        m_view.selectAndFocus(Input::accessdb);
        return false;
    }
    m_database = std::move(opened).value();
    return true;
}

bool ImportRun::checkLogFolder() {
    std::string folder(trimBlanks(m_view.inputText(Input::logpath)));
    m_view.setInputText(Input::logpath, folder);
    if (folder.empty() || folder.back() != kFolderSeparator) {
        folder += kFolderSeparator;
        m_view.setInputText(Input::logpath, folder);
    }
    bool holdsAFile = false;
    try {
        holdsAFile = !listOrdinaryFiles(folder).empty();
    } catch (const std::filesystem::filesystem_error&) {
        holdsAFile = false;  // missing, not a folder, or not readable: all the same to the user
    }
    if (!holdsAFile) {
        m_view.alert(run_message::invalidLogpath);
        m_view.selectAndFocus(Input::logpath);
        return false;
    }
    m_folder = folder;
    return true;
}

std::optional<int> ImportRun::checkNumber(Input input, int low, int high,
                                          std::string_view message) {
    const double value = numberPrefix(m_view.inputText(input));
    // The file names and the guard are built from this number, never from the raw text, so
    // a number that is not whole (3.5) is refused like one out of range.
    if (value >= low && value <= high && value == std::floor(value)) return static_cast<int>(value);
    m_view.alert(message);
    m_view.selectAndFocus(input);
    return std::nullopt;
}

RunOutcome ImportRun::importMonth(int month, int year) {
    const Counters before = m_counters;
    bool started = false;
    try {
        // The write lock is taken before the guard reads, so that two programs importing the
        // same month into the same database cannot both find it empty.
        db::ImportTransaction transaction(*m_database);
        const db::AccessPeriod period{{year, month, 1, 0, 0, 0}, firstOfNextMonth(year, month)};
        if (m_database->OpenRecordset(period).RecordCount() >= 1) {
            transaction.rollback();
            m_view.alert(run_message::alreadyImported);
            return RunOutcome::Refused;
        }

        m_view.importStarted();
        started = true;
        const auto files = listOrdinaryFiles(m_folder);
        ImportContext context{*m_database, m_counters, m_view, m_dateOrder};
        for (const auto& offered : offeredFiles(month, year)) {
            const auto path = resolve(files, m_folder, offered.name);
            m_view.showCurrentFile(path, m_counters);
            importLogFile(offered.kind, path, context);
        }
        transaction.commit();
    } catch (const ImportCancelled&) {
        m_counters = before;
        if (started) m_view.importEnded(false, m_counters);
        return RunOutcome::Cancelled;
    } catch (const std::exception& error) {
        m_counters = before;
        if (started) m_view.importEnded(false, m_counters);
        m_view.alert(
            fmt::format("ERROR: Der Import ist fehlgeschlagen; von diesem Monat wurde nichts "
                        "gespeichert.\n\n{}",
                        error.what()));
        if (const auto input = inputAtFault(error)) m_view.selectAndFocus(*input);
        return RunOutcome::Failed;
    }
    m_view.alert(finishedMessage(m_counters.rejected - before.rejected));
    m_view.importEnded(true, m_counters);
    return RunOutcome::Imported;
}

}  // namespace vqrlog
