#pragma once
// One import run: checks the database, the log folder, month and year in that order, refuses
// a month that proxy_access already holds, and imports every log file of the month as one
// transaction, so that a month is stored whole or not at all.

#include <memory>
#include <string>
#include <string_view>

#include "base/log_kind.h"
#include "db/database.h"
#include "importers/conversions.h"
#include "run/run_view.h"

namespace vqrlog {

inline constexpr int kFirstYear = 1998;  // the years an import accepts
inline constexpr int kLastYear = 2005;

namespace run_message {
inline constexpr std::string_view invalidDatabase = "ERROR: Die Access Datenbank ist ungültig!";
inline constexpr std::string_view invalidLogpath = "ERROR: Der Pfad zu den Logfiles ist ungültig!";
inline constexpr std::string_view invalidMonth = "ERROR: Der Monat ist ungültig!";
inline constexpr std::string_view invalidYear = "ERROR: Das Jahr ist ungültig!";
inline constexpr std::string_view alreadyImported =
    "ERROR: Sie haben bereits Daten für diesen Monat importiert! \n\r\n\r"
    "Wenn Sie diese Daten wirklich neu importieren wollen, dann entfernen Sie zuerste alle "
    "Daten des entsprechenden Monats aus der Datenbank!";
inline constexpr std::string_view finished = "Der Import wurde beendet!";
}  // namespace run_message

enum class RunOutcome {
    Refused,    // a check refused the inputs or the month; nothing was stored
    Imported,   // the month is stored
    Failed,     // the import failed part way and was rolled back
    Cancelled,  // the user cancelled; rolled back
};

// The folder separator that closes the log folder's text.
inline constexpr char kFolderSeparator = '/';

class ImportRun {
  public:
    ImportRun(RunView& view, DateOrder dateOrder) : m_view(view), m_dateOrder(dateOrder) {}

    // Runs the checks and, when they pass, the import; reports to the view on the way. The
    // window's import button and the command line both start an import here.
    RunOutcome run();

    // Rows and files since the program started; a failed run leaves them as they were.
    const Counters& counters() const { return m_counters; }

  private:
    bool openDatabase();
    bool checkLogFolder();
    std::optional<int> checkNumber(Input input, int low, int high, std::string_view message);
    RunOutcome importMonth(int month, int year);

    RunView& m_view;
    DateOrder m_dateOrder;
    std::unique_ptr<db::Database> m_database;  // stays open until the next run replaces it
    std::string m_folder;
    Counters m_counters;
};

// The completion message, with a line about rejected lines when there were any.
std::string finishedMessage(std::int64_t rejected);

}  // namespace vqrlog
