#include "run/import_run.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "base/text.h"
#include "db/location.h"
#include "db/postgres_location.h"
#include "importers/line_reader.h"
#include "importers/log_bytes.h"
#include "importers/log_kinds.h"
#include "platform/paths.h"
#include "run/log_folder.h"
#include "run/offer_order.h"
#include "run/run_ledger.h"
#include "run/update_plan.h"

namespace vqrlog {

namespace {

// The files of the SQLite database at `location`, which no log may be: the file, the journal,
// write-ahead log and its index that SQLite keeps beside it (beside the file a link leads to,
// too), and the folder that holds them. None for a PostgreSQL server.
platform::ProtectedFiles databaseFiles(const std::string& location) {
    if (db::readLocation(location).server) return {};
    const auto given = platform::pathFromUtf8(location);
    std::error_code ec;
    auto real = std::filesystem::weakly_canonical(given, ec);
    if (ec) real = given;
    platform::ProtectedFiles files;
    for (const auto& path : {given, real})
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            files.files.push_back(platform::utf8FromPath(path) + suffix);
    files.folder = real.has_parent_path() ? platform::utf8FromPath(real.parent_path()) : ".";
    return files;
}

// The options that name the database (first) and the database and log folder (second) as
// the run had them, for a command to paste: a settings file as the user named it, a server's
// location with its password masked.
std::pair<std::string, std::string> optionsNaming(
    std::string_view database, std::string_view folder,
    const std::optional<ImportRun::SettingsSource>& source) {
    const std::string shownDatabase =
        db::readLocation(database).server ? db::maskedLocation(database) : std::string(database);
    const auto option = [](std::string_view name, std::string_view value) {
        return fmt::format("{} {}", name, platform::shellWord(value));
    };
    const std::string settings = source ? option("--config", source->file) : "";
    const bool databaseGiven = !source || !source->database;
    const bool folderGiven = !source || !source->logFolder;
    std::vector<std::string> inputOptions;
    if (source) inputOptions.push_back(settings);
    if (databaseGiven) inputOptions.push_back(option("--db", shownDatabase));
    if (folderGiven) inputOptions.push_back(option("--logs", folder));
    return {databaseGiven ? option("--db", shownDatabase) : settings,
            fmt::format("{}", fmt::join(inputOptions, " "))};
}

// True when the logs `plain` and `compressed`, as the run found them, hold the same bytes once
// decompressed. Throws FileError when either can't be read, or the compressed one is cut off
// or corrupt.
bool sameLogBytes(const ResolvedName& plain, const ResolvedName& compressed,
                  const platform::ProtectedFiles& protectedFiles) {
    const auto open = [&](const ResolvedName& log) {
        auto opened = openLog(log.path, {&protectedFiles, log.seen->identity});
        return LogBytes(std::move(opened->file), log.path);
    };
    LogBytes first = open(plain);
    LogBytes second = open(compressed);
    std::vector<char> a(1 << 20), b(1 << 20);
    for (;;) {
        const std::size_t gotA = first.read(a.data(), a.size());
        const std::size_t gotB = second.read(b.data(), b.size());
        if (gotA != gotB || !std::equal(a.begin(), a.begin() + static_cast<long>(gotA), b.begin()))
            return false;
        if (gotA == 0) return true;
    }
}

}  // namespace

std::string Completion::text() const {
    std::string text = message;
    for (const auto& warning : warnings) text.append("\n").append(warning);
    return text;
}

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

std::string updateMessage(const UpdateNotes& notes) {
    std::string text;
    if (notes.nothingNew) text += "\nSeit dem letzten Import ist nichts Neues dazugekommen.";
    for (const auto& path : notes.heldBack)
        text += fmt::format(
            "\nDie letzte Zeile von {} hat noch kein Zeilenende und wird vielleicht noch "
            "geschrieben; sie wird gespeichert, sobald ein Import mit --update die Datei "
            "unverändert wiederfindet.",
            path);
    return text;
}

void DatabaseWait::stillWaiting() {
    const auto now = Clock::now();
    if (!m_waiting) {
        m_waiting = true;
        m_since = now;
    }
    if (limit && m_waited + (now - m_since) >= *limit) throw DatabaseWaitExpired();
    m_view.waitingForDatabase();
}

void DatabaseWait::ended() {
    if (!m_waiting) return;
    m_waiting = false;
    m_waited += Clock::now() - m_since;
    m_view.databaseWaitEnded();
}

std::string ImportRun::waitExpiredMessage() const {
    const auto seconds =
        std::chrono::duration<double>(m_wait.limit.value_or(std::chrono::milliseconds(0))).count();
    if (seconds == 0)  // told not to wait at all
        return "ERROR: Die Datenbank ist von einem anderen Programm belegt; der Import wurde "
               "abgebrochen, von diesem Monat wurde nichts gespeichert.";
    return fmt::format(
        "ERROR: Die Datenbank war länger als {:g} s von einem anderen Programm belegt; der Import "
        "wurde abgebrochen, von diesem Monat wurde nichts gespeichert.",
        seconds);
}

RunOutcome ImportRun::run() {
    m_completion = {};
    try {
        const bool opened = openDatabase();
        m_wait.ended();
        if (!opened) return RunOutcome::Refused;
    } catch (const ImportCancelled&) {
        m_wait.ended();
        return RunOutcome::Cancelled;
    } catch (const DatabaseWaitExpired&) {
        m_wait.ended();
        m_view.alert(waitExpiredMessage());
        return RunOutcome::Failed;
    }
    if (!checkLogFolder()) return RunOutcome::Refused;
    const auto month = checkedMonth();
    if (!month) return RunOutcome::Refused;
    return importMonth(month->month, month->year);
}

int ImportRun::lastYear() const {
    return m_lastYear ? *m_lastYear : lastAcceptedYear(localDateTime(m_now()).year);
}

bool ImportRun::openDatabase() {
    // A database another program holds is waited for here, never taken for an invalid one.
    const std::string location(trimBlanks(m_view.inputText(Input::accessdb)));
    auto opened = db::OpenDatabase(location, &m_wait);
    if (!opened) {
        m_wait.ended();
        m_view.alert(run_message::invalidDatabase, opened.error());
        m_view.selectAndFocus(Input::accessdb);
        return false;
    }
    m_database = std::move(opened).value();
    m_databaseFiles = databaseFiles(location);
    return true;
}

bool ImportRun::checkLogFolder() {
    std::string folder(trimBlanks(m_view.inputText(Input::logpath)));
    m_view.setInputText(Input::logpath, folder);
    if (folder.empty() || !platform::isFolderSeparator(folder.back())) {
        folder += platform::folderSeparator();
        m_view.setInputText(Input::logpath, folder);
    }
    bool holdsAFile = false;
    try {
        holdsAFile = LogFolder(folder).holdsOrdinaryFile();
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

std::optional<CalendarMonth> ImportRun::checkedMonth() {
    const auto month =
        CalendarMonth::fromNumbers(numberPrefix(m_view.inputText(Input::monat)),
                                   numberPrefix(m_view.inputText(Input::jahr)), lastYear());
    if (month) return *month;
    const bool monthAtFault = month.error() == MonthFault::Month;
    m_view.alert(monthAtFault ? run_message::invalidMonth : run_message::invalidYear);
    m_view.selectAndFocus(monthAtFault ? Input::monat : Input::jahr);
    return std::nullopt;
}

// What a run reads, in the order the names are offered: a plain import every file the look
// found, whole; an update what its plan says. A name no log answers is shown all the same.
struct ImportRun::ReadPlan {
    ReadPlan() = default;
    // The steps point into the plan's own parts: moved, never copied.
    ReadPlan(ReadPlan&&) = default;
    ReadPlan& operator=(ReadPlan&&) = default;
    ReadPlan(const ReadPlan&) = delete;
    ReadPlan& operator=(const ReadPlan&) = delete;

    struct Step {
        LogKind kind;
        std::string path;
        const FilePart* part;  // null: nothing to read under this name
    };
    std::vector<Step> steps;
    std::vector<FilePart> wholeFiles;  // a plain import's parts, which its steps point to
    std::optional<UpdatePlan> update;
};

// However a run ends, the wait for the database ends with it; a run that did not complete
// leaves the counters as it found them, and, once it had begun storing, the view told so.
class ImportRun::RunScope {
  public:
    explicit RunScope(ImportRun& run) : m_run(run), m_before(run.m_counters) {}
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;
    ~RunScope() {
        m_run.m_wait.ended();
        if (m_completed) return;
        m_run.m_counters = m_before;
        if (m_started) m_run.m_view.importEnded(false, m_run.m_counters);
    }
    const Counters& before() const { return m_before; }
    void started() { m_started = true; }
    void completed() { m_completed = true; }

  private:
    ImportRun& m_run;
    const Counters m_before;
    bool m_started = false;
    bool m_completed = false;
};

std::optional<bool> ImportRun::guardMonth(RunLedger& ledger, int month, int year) const {
    // The ledger knows every month a run imported, whatever its rows' dates: a daily log
    // rotated after midnight holds lines of the next month, which are no sign that the next
    // month is there. proxy_access's dates tell only of rows stored before the ledger existed
    // (stamped by no run). The ledger is asked first: its answer is one row, while a month a
    // run stored is many rows to pass over in proxy_access.
    const db::AccessPeriod period{{year, month, 1, 0, 0, 0}, firstOfNextMonth(year, month)};
    const bool monthHeld = ledger.holdsMonth();
    if ((monthHeld && !m_update) ||
        (!monthHeld && m_database->OpenRecordset(period).RecordCount() >= 1))
        return std::nullopt;
    return monthHeld;
}

Result<std::vector<OfferedPath>> ImportRun::offersOf(int month, int year) const {
    // Every name is answered before anything is stored: a month must not be imported without
    // a file that carries one of its names.
    const LogFolder folder(m_folder, m_databaseFiles);
    // A log compressed after its day (logrotate's "PA041214.LOG.gz") is read as it lies.
    // Found both ways (gzip -k, or a copy put back), it is one log, read once in its plain
    // form, when both hold the same lines: else which of them the month is, nobody can say.
    const auto resolve = [&](const std::string& name) -> Result<ResolvedName> {
        auto resolved = folder.resolve(name);
        if (!resolved) return fail(resolved.error());
        auto compressed = folder.resolve(name + ".gz");
        if (!compressed) return fail(compressed.error());
        if (resolved->seen && compressed->seen &&
            !sameLogBytes(*resolved, *compressed, m_databaseFiles))
            return fail(fmt::format(
                "ERROR: {} und {} sind dieselbe Logdatei, einmal gepackt und einmal nicht, "
                "halten aber nicht dieselben Zeilen. Bitte eine der beiden aus dem Logordner "
                "nehmen; von diesem Monat wurde nichts gespeichert.",
                resolved->path, compressed->path));
        if (!resolved->seen && compressed->seen) return compressed;
        return resolved;
    };
    std::vector<OfferedPath> offers;
    for (const auto& offered : offeredFiles(month, year)) {
        auto resolved = resolve(offered.name);
        if (!resolved) return fail(resolved.error());
        OfferedPath offer{offered.kind, resolved->path, resolved->seen, {}};
        // What logrotate rotated away from the log ("PA_M_12.LOG.1") is its earlier part.
        for (const auto& name : folder.rotatedNames(offered.name)) {
            auto rotated = resolve(name);
            if (!rotated) return fail(rotated.error());
            if (rotated->seen) offer.rotated.push_back(std::move(rotated).value());
        }
        offers.push_back(std::move(offer));
    }
    return offers;
}

Result<ImportRun::ReadPlan> ImportRun::planReads(const std::vector<OfferedPath>& offers, int month,
                                                 int year, bool monthHeld) {
    ReadPlan plan;
    if (!m_update) {
        // What is read must be the very file the look found.
        std::size_t files = 0;
        for (const auto& offered : offers) files += 1 + offered.rotated.size();
        plan.wholeFiles.reserve(files);  // the steps point into it
        for (const auto& offered : offers) {
            // The files rotated away from the log first, oldest first: its lines in order.
            for (const auto& rotated : offered.rotated) {
                FilePart& whole = plan.wholeFiles.emplace_back();
                whole.expected = rotated.seen->identity;
                whole.rotatedFrom = offered.path;
                plan.steps.push_back({offered.kind, rotated.path, &whole});
            }
            const FilePart* part = nullptr;
            if (offered.seen) {
                FilePart& whole = plan.wholeFiles.emplace_back();
                whole.expected = offered.seen->identity;
                part = &whole;
            }
            plan.steps.push_back({offered.kind, offered.path, part});
        }
        return plan;
    }
    // An update decides what to read of each file before anything is stored, so that a file
    // changed other than by growing fails it untouched.
    UpdateRules rules{m_verify, month, year, &m_databaseFiles, {}, {}};
    std::tie(rules.databaseOptions, rules.inputOptions) =
        optionsNaming(trimBlanks(m_view.inputText(Input::accessdb)), m_folder, m_settingsSource);
    auto planned = planUpdate(
        monthHeld ? db::filesOfMonth(*m_database, month, year) : std::vector<db::LedgerFile>{},
        offers, rules);
    if (!planned) return fail(planned.error());
    plan.update = std::move(planned).value();
    for (const auto& read : plan.update->reads)
        plan.steps.push_back({read.kind, read.path, &read.part});
    return plan;
}

bool ImportRun::store(const ReadPlan& plan, RunLedger& ledger, std::string& current) {
    ImportContext context{*m_database, m_counters, m_view, m_dateOrder, &ledger};
    context.protectedFiles = &m_databaseFiles;
    const std::int64_t filesBefore = m_counters.geleseneDateien;
    ledger.start(m_counters);
    for (const auto& step : plan.steps) {
        m_wait.ended();
        current = step.path;
        m_view.showCurrentFile(step.path, m_counters);
        if (step.part) importLogFile(step.kind, step.path, context, *step.part);
    }
    current.clear();
    if (plan.update)
        for (const auto& file : plan.update->seen)
            db::recordSeen(*m_database, file.importId, file.ledgerPath, file.size, file.modified,
                           file.compressedSize);
    // An update that read nothing records no run: an hourly update leaves no empty runs. How
    // the files looked still counts for the next one.
    const bool readAny = !plan.update || m_counters.geleseneDateien != filesBefore;
    if (readAny) ledger.finish(m_counters);
    return readAny || !plan.update->seen.empty();
}

// A failure part way: what failed in the user's language, then the engine's or the system's
// own words; and the input it is about, so that the user can correct it (the database for the
// engine's errors, the log folder for a log or the folder that cannot be read).
void ImportRun::failedImport(const std::string& cause, std::optional<Input> atFault) {
    m_view.alert(
        fmt::format("ERROR: Der Import ist fehlgeschlagen; von diesem Monat wurde nichts "
                    "gespeichert.\n\n{}",
                    cause));
    if (atFault) m_view.selectAndFocus(*atFault);
}

// The exception being handled, said to the user; the outcome it makes of the run.
RunOutcome ImportRun::failedRun(const std::string& current) {
    try {
        throw;
    } catch (const ImportCancelled&) {
        return RunOutcome::Cancelled;
    } catch (const FileImportedBefore& error) {
        m_view.alert(error.what());
    } catch (const DatabaseWaitExpired&) {
        m_view.alert(waitExpiredMessage());
    } catch (const FileError& error) {
        failedImport(fmt::format("Eine Logdatei kann nicht gelesen werden: {}", error.what()),
                     Input::logpath);
    } catch (const std::filesystem::filesystem_error& error) {
        failedImport(fmt::format("Fehler: {}", error.what()), Input::logpath);
    } catch (const db::DatabaseError& error) {
        failedImport(current.empty()
                         ? fmt::format("Die Datenbank meldet einen Fehler: {}", error.what())
                         : fmt::format("Die Datenbank meldet beim Import von {} einen Fehler: {}",
                                       current, error.what()),
                     Input::accessdb);
    } catch (const std::exception& error) {
        failedImport(fmt::format("Fehler: {}", error.what()), std::nullopt);
    }
    return RunOutcome::Failed;
}

RunOutcome ImportRun::importMonth(int month, int year) {
    UpdateNotes notes;
    bool noLogFound = false;
    std::int64_t rejected = 0;
    std::string current;  // the log file being imported, for a failure's message
    try {
        RunScope scope(*this);
        // The write lock is taken before the guard reads, so that two programs importing the
        // same month into the same database cannot both find it empty.
        db::ImportTransaction transaction(*m_database);
        m_wait.ended();
        RunLedger ledger(*m_database, month, year);
        // A refusal frees the database before the user reads it.
        const auto monthHeld = guardMonth(ledger, month, year);
        if (!monthHeld) {
            transaction.rollback();
            m_view.alert(run_message::alreadyImported);
            return RunOutcome::Refused;
        }
        const auto offers = offersOf(month, year);
        if (!offers) {
            transaction.rollback();
            m_view.alert(offers.error());
            m_view.selectAndFocus(Input::logpath);
            return RunOutcome::Failed;
        }
        const auto plan = planReads(*offers, month, year, *monthHeld);
        if (!plan) {
            transaction.rollback();
            m_view.alert(plan.error());
            return RunOutcome::Failed;
        }
        if (plan->update) {
            notes.heldBack = plan->update->heldBack;
            notes.missing = plan->update->missing;
        }

        m_view.importStarted();
        scope.started();
        if (store(*plan, ledger, current))
            transaction.commit();
        else
            transaction.rollback();
        scope.completed();
        const Counters& before = scope.before();
        if (plan->update)
            notes.nothingNew = *monthHeld && m_counters.totalRows() == before.totalRows() &&
                               m_counters.rejected == before.rejected;
        noLogFound = !*monthHeld && m_counters.geleseneDateien == before.geleseneDateien;
        rejected = m_counters.rejected - before.rejected;
    } catch (...) {
        return failedRun(current);
    }
    m_completion = {finishedMessage(rejected) + updateMessage(notes), {}};
    // A month without any log is no fault (the first hour of a month may have none yet), but
    // a wrong folder looks just the same.
    if (noLogFound)
        m_completion.warnings.push_back(fmt::format("Es wurde keine Logdatei für {} gefunden.",
                                                    CalendarMonth{month, year}.text()));
    for (const auto& path : notes.missing)
        m_completion.warnings.push_back(fmt::format(
            "Nicht mehr im Logordner: {} (was daraus importiert wurde, bleibt gespeichert).",
            path));
    m_view.alert(m_completion.text());
    m_view.importEnded(true, m_counters);
    return RunOutcome::Imported;
}

}  // namespace vqrlog
