#pragma once
// One import run: checks the database, the log folder, month and year in that order, refuses
// a month that proxy_access or the import ledger already holds, and imports every log file of
// the month as one transaction, so that a month is stored whole or not at all, with its
// ledger entry.

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/calendar_month.h"
#include "base/log_kind.h"
#include "base/result.h"
#include "db/database.h"
#include "importers/conversions.h"
#include "platform/files.h"
#include "run/run_view.h"
#include "run/shown_text_view.h"

namespace vqrlog {

class RunLedger;
struct OfferedPath;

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
inline constexpr std::string_view waitingForDatabase =
    "Warte auf die Datenbank: ein anderes Programm schreibt gerade darin ...";
}  // namespace run_message

// What a completed run says. The window shows all of it in one box; the command line prints
// the warnings on standard error, where a scheduled job's log keeps them even when the rest
// is left out.
struct Completion {
    std::string message;                // "Der Import wurde beendet!" and notes of no concern
    std::vector<std::string> warnings;  // what nobody should miss: no log of the month at all,
                                        // files an earlier run read gone
    // The message, then each warning on a line of its own.
    std::string text() const;
};

enum class RunOutcome {
    Refused,    // a check refused the inputs or the month; nothing was stored
    Imported,   // the month is stored
    Failed,     // the import failed part way and was rolled back
    Cancelled,  // the user cancelled; rolled back
};

// Thrown from the run's waiter when the database stayed held for longer than the run may wait.
class DatabaseWaitExpired : public std::exception {
  public:
    const char* what() const noexcept override { return "database wait expired"; }
};

// Tells the view while the run waits for a database another program holds, and ends the wait
// when it lasts longer than allowed in all.
class DatabaseWait final : public db::BusyWaiter {
  public:
    explicit DatabaseWait(RunView& view) : m_view(view) {}

    void stillWaiting() override;
    // The call that waited has returned (or failed): tells the view, when it was waiting.
    void ended();

    // No limit: wait as long as it takes.
    std::optional<std::chrono::milliseconds> limit;

  private:
    using Clock = std::chrono::steady_clock;
    RunView& m_view;
    bool m_waiting = false;
    Clock::time_point m_since{};  // the start of the wait going on
    Clock::duration m_waited{};   // by the waits that have ended
};

class ImportRun {
  public:
    ImportRun(RunView& view, DateOrder dateOrder)
        : m_view(view), m_dateOrder(dateOrder), m_wait(view) {}

    // How long in all the run may wait for a database another program holds; without a
    // limit, it waits as long as it takes (or until the user cancels).
    void setDatabaseWaitLimit(std::optional<std::chrono::milliseconds> limit) {
        m_wait.limit = limit;
    }

    // Makes the run an update: a month the ledger holds is not refused, but what was added to
    // its logs since its last run is imported (run/update_plan.h). `verify`: hash files that
    // look unchanged as well.
    void setUpdate(bool update, bool verify = false) {
        m_update = update;
        m_verify = verify;
    }
    // The local clock, which tells the current year (tests set their own). An update goes by
    // the files alone, whatever the month: a cut last line waits for the file to stop
    // changing, running month or not.
    void setClock(std::function<std::time_t()> now) { m_now = std::move(now); }
    // The last year the run accepts; by default lastAcceptedYear() of the clock's year. The
    // window sets the one its year list ends at.
    void setLastYear(int year) { m_lastYear = year; }
    int lastYear() const;

    // Where the program took the database and the log folder from, when a settings file the
    // command line named gave any of them: the advice a refused update gives to import the
    // month again names that file instead, as the user did.
    struct SettingsSource {
        std::string file;
        bool database = false;   // the database came from it
        bool logFolder = false;  // the log folder came from it
    };
    void setSettingsSource(SettingsSource source) { m_settingsSource = std::move(source); }

    // Runs the checks and, when they pass, the import; reports to the view on the way. The
    // window's import button and the command line both start an import here.
    RunOutcome run();

    // Rows and files since the program started; a failed run leaves them as they were.
    const Counters& counters() const { return m_counters; }
    // What the last run said when it completed; empty when it did not.
    const Completion& completion() const { return m_completion; }

  private:
    bool openDatabase();
    bool checkLogFolder();
    // The month and year typed, or nothing after the refusal was shown at the field at fault.
    std::optional<CalendarMonth> checkedMonth();
    // The import of a month, in steps: the guard, the offers, the plan of reads, storing.
    RunOutcome importMonth(int month, int year);
    struct ReadPlan;
    class RunScope;
    // True when the ledger holds the month (an update goes on with it); nothing when the
    // database holds the month and this is no update.
    std::optional<bool> guardMonth(RunLedger& ledger, int month, int year) const;
    // Each of the month's names answered by the log folder, or why one can't be.
    Result<std::vector<OfferedPath>> offersOf(int month, int year) const;
    // What to read of each file, or why the update must not read any.
    Result<ReadPlan> planReads(const std::vector<OfferedPath>& offers, int month, int year,
                               bool monthHeld);
    // Reads the plan into the database and the ledger; true when there is something to commit.
    // `current` names the file being read, for a failure's message.
    bool store(const ReadPlan& plan, RunLedger& ledger, std::string& current);
    // Tells the user of the exception being handled; the outcome it makes of the run.
    RunOutcome failedRun(const std::string& current);
    void failedImport(const std::string& cause, std::optional<Input> atFault);

    std::string waitExpiredMessage() const;

    ShownTextView m_view;
    DateOrder m_dateOrder;
    DatabaseWait m_wait;                       // before the database, which calls it
    std::unique_ptr<db::Database> m_database;  // stays open until the next run replaces it
    platform::ProtectedFiles m_databaseFiles;  // m_database's own, which no log may be
    std::string m_folder;
    Counters m_counters;
    Completion m_completion;
    bool m_update = false;
    bool m_verify = false;
    std::function<std::time_t()> m_now = [] { return std::time(nullptr); };
    std::optional<int> m_lastYear;  // set by the window; else from m_now
    std::optional<SettingsSource> m_settingsSource;
};

// The completion message, with a line about rejected lines when there were any.
std::string finishedMessage(std::int64_t rejected);

// What an update adds to the completion message: that nothing was new, and whose last line is
// still being written; and the files earlier runs read that are gone, which it warns of.
struct UpdateNotes {
    bool nothingNew = false;
    std::vector<std::string> missing;
    std::vector<std::string> heldBack;
};
std::string updateMessage(const UpdateNotes& notes);

}  // namespace vqrlog
