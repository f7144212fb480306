#include "cli/ledger_commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/exit_status.h"
#include "app/retention.h"
#include "app/settings.h"
#include "app/start_up.h"
#include "base/calendar_month.h"
#include "base/kind_figures.h"
#include "base/text.h"
#include "db/database.h"
#include "db/ledger.h"
#include "db/ledger_month.h"
#include "db/query.h"
#include "importers/conversions.h"
#include "platform/terminal.h"
#include "run/import_run.h"
#include "run/run_ledger.h"

namespace vqrlog::cli {

namespace {

constexpr std::string_view kConfirm = "Wirklich entfernen? (j/N) ";

// One month as --list shows it: the sum of its runs, or its access rows when it was imported
// before the ledger existed.
struct MonthLine {
    int month = 0;
    int year = 0;
    bool inLedger = true;
    std::array<std::int64_t, kLogKindCount> rows{};
    std::int64_t rejected = 0;
    std::int64_t files = 0;  // each file once, however many runs read parts of it
    std::int64_t runs = 0;
    std::string finished;  // of the month's last run
    std::string login;
};

// The database `opened` gave, or the reason it could not be opened as an exception.
template <typename Database>
std::unique_ptr<Database> openedOrThrown(Result<std::unique_ptr<Database>> opened) {
    if (!opened)
        throw std::runtime_error(
            fmt::format("Die Datenbank lässt sich nicht öffnen: {}", opened.error()));
    return std::move(opened).value();
}

// A database another program holds, waited for as an import waits with --wait: said once on
// standard error, and given up once the waits have lasted `limit` in all.
class RemovalWait final : public db::BusyWaiter {
  public:
    explicit RemovalWait(std::chrono::seconds limit) : m_limit(limit) {}

    void stillWaiting() override {
        const auto now = Clock::now();
        if (!m_told) {
            m_told = true;
            m_since = now;
            fmt::print(stderr, "{}\n", run_message::waitingForDatabase);
            std::fflush(stderr);
        } else if (now - m_last > kSameWait) {
            // Told every few tens of milliseconds while a call waits: a longer gap ended one
            // wait (the listing's reads, say), and this is the next (the write lock).
            m_waited += m_last - m_since;
            m_since = now;
        }
        m_last = now;
        if (m_waited + (now - m_since) < m_limit) return;
        if (m_limit.count() == 0)
            throw std::runtime_error(
                "Die Datenbank ist von einem anderen Programm belegt; es wurde nichts entfernt.");
        throw std::runtime_error(fmt::format(
            "Die Datenbank war länger als {} s von einem anderen Programm belegt; es wurde "
            "nichts entfernt.",
            m_limit.count()));
    }

  private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kSameWait{1};
    std::chrono::seconds m_limit;
    bool m_told = false;
    Clock::time_point m_since{};  // the start of the wait going on
    Clock::time_point m_last{};   // when the waiter was last told
    Clock::duration m_waited{};   // by the waits that have ended
};

// The database a removal writes, waited for as long as mode.waitSeconds says through `wait`,
// which must outlive it; without it, a SQLite file another program holds fails after 10 s, and
// a server is waited for as long as it takes.
std::unique_ptr<db::Database> openForRemoval(const std::string& location, const RemovalMode& mode,
                                             std::optional<RemovalWait>& wait) {
    if (mode.waitSeconds) wait.emplace(std::chrono::seconds(*mode.waitSeconds));
    return openedOrThrown(db::OpenDatabase(location, wait ? &*wait : nullptr));
}

// For reading only: a user who may read the database may list it.
std::unique_ptr<db::QueryDatabase> openForReading(const std::string& location) {
    return openedOrThrown(db::openQueryDatabase(location));
}

std::vector<MonthLine> monthsHeld(db::StatementRunner& database) {
    std::map<std::pair<int, int>, MonthLine> months;  // by (year, month)
    for (const auto& held : db::ledgerMonths(database)) {
        MonthLine& line = months[{held.year, held.month}];
        line.month = held.month;
        line.year = held.year;
        line.rows = held.rows;
        line.rejected = held.rejected;
        line.files = static_cast<std::int64_t>(held.files.size());
        line.runs = held.runs;
        line.finished = held.lastFinished;
        line.login = held.login;
    }
    for (const auto& earlier : db::monthsBeforeLedger(database)) {
        // Rows of a daily file dated a day into the next month carry their run: only
        // months without a run are the earlier version's.
        if (months.contains({earlier.year, earlier.month})) continue;
        MonthLine& line = months[{earlier.year, earlier.month}];
        line.month = earlier.month;
        line.year = earlier.year;
        line.inLedger = false;
        line.rows[indexOf(LogKind::PA)] = earlier.accessRows;
    }
    std::vector<MonthLine> lines;
    for (auto& [key, line] : months) lines.push_back(std::move(line));
    return lines;
}

std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

void printCsv(const std::vector<MonthLine>& lines) {
    std::string heading = "month,year";
    for (const auto& kind : kLogKinds) heading += fmt::format(",{}", kind.ledgerColumn);
    fmt::print("{},rejected,files,finished,login,in_ledger,runs\n", heading);
    for (const auto& line : lines) {
        std::string fields = fmt::format("{},{}", line.month, line.year);
        for (const auto rows : line.rows) fields += fmt::format(",{}", rows);
        if (line.inLedger)
            fields += fmt::format(",{},{},{},{},1,{}", line.rejected, line.files,
                                  csvField(terminalText(line.finished)),
                                  csvField(terminalText(line.login)), line.runs);
        else
            fields += ",,,,,0,";
        fmt::print("{}\n", fields);
    }
}

void printText(const std::vector<MonthLine>& lines) {
    if (lines.empty()) {
        fmt::print("Die Datenbank enthält keinen importierten Monat.\n");
        return;
    }
    std::vector<std::string> heading = {"Monat"};
    for (const auto& kind : kLogKinds) heading.emplace_back(kind.code);
    // the kinds, rejects, files and runs
    const std::size_t numbers = heading.size() - 1 + 3;
    for (const char* title : {"Abgewiesen", "Dateien", "Läufe", "Importiert", "von"})
        heading.emplace_back(title);
    std::vector<std::vector<std::string>> table = {heading};
    for (const auto& line : lines) {
        auto& row = table.emplace_back();
        row.push_back(CalendarMonth{line.month, line.year}.text());
        if (line.inLedger) {
            for (const auto rows : line.rows) row.push_back(std::to_string(rows));
            row.push_back(std::to_string(line.rejected));
            row.push_back(std::to_string(line.files));
            row.push_back(std::to_string(line.runs));
            row.push_back(terminalText(line.finished));
            row.push_back(terminalText(line.login));
        } else {
            // The access rows alone tell of such a month; the rest stays unknown.
            row.push_back(std::to_string(line.rows[indexOf(LogKind::PA)]));
            while (row.size() < numbers + 1) row.push_back("-");
            row.push_back("frühere Version, ohne Importprotokoll");
        }
    }
    const auto width = [](const std::string& text) { return terminalColumns(text); };
    std::vector<std::size_t> widths(table[0].size(), 0);
    for (const auto& row : table)
        for (std::size_t column = 0; column < row.size(); ++column)
            widths[column] = std::max(widths[column], width(row[column]));
    for (const auto& row : table) {
        std::string text;
        for (std::size_t column = 0; column < row.size(); ++column) {
            const std::string pad(widths[column] - width(row[column]), ' ');
            const bool number = column >= 1 && column <= numbers;  // right-aligned
            if (column > 0) text += "  ";
            text += number ? pad + row[column] : row[column] + pad;
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        fmt::print("{}\n", text);
    }
}

// The month and year the way an import reads them; nullopt after printing the refusal.
std::optional<CalendarMonth> checkedMonth(const std::string& monthText,
                                          const std::string& yearText) {
    const int lastYear = lastAcceptedYear(today().year);
    const auto month =
        CalendarMonth::fromNumbers(numberPrefix(monthText), numberPrefix(yearText), lastYear);
    if (month) return *month;
    if (month.error() == MonthFault::Month)
        fmt::print(stderr, "{}\n", run_message::invalidMonth);
    else
        fmt::print(stderr, "{}\n{}\n", run_message::invalidYear, acceptedYearsText(lastYear));
    return std::nullopt;
}

void printRemoval(const db::LedgerMonth& held) {
    fmt::print("Zu entfernen: Monat {}, {}importiert am {} von {}\n",
               CalendarMonth{held.month, held.year}.text(), held.runs > 1 ? "zuletzt " : "",
               terminalText(held.lastFinished), terminalText(held.login));
    fmt::print("Zeilen: {}\n", kindFigures(held.rows));
    fmt::print("Abgewiesene Zeilen: {}\n", held.rejected);
    fmt::print("Dateien: {}\n", held.files.size());
    fmt::print("Läufe: {}\n", held.runs);
}

bool confirmed() {
    fmt::print("{}", kConfirm);
    std::fflush(stdout);
    std::string answer;
    if (!std::getline(std::cin, answer)) return false;
    return answer == "j" || answer == "J" || answer == "ja" || answer == "Ja";
}

// Asks on the terminal unless `yes`. The exit status when the removal is not to go on.
std::optional<int> refusedConfirmation(bool yes) {
    if (yes) return std::nullopt;
    if (!platform::isTerminal(platform::Stream::In)) {
        fmt::print(stderr, "ERROR: Ohne Terminal entfernt vqrlog-import nur mit --yes.\n");
        return kExitUsage;
    }
    if (!confirmed()) {
        fmt::print("Es wurde nichts entfernt.\n");
        return kExitRefused;
    }
    return std::nullopt;
}

// "MM/YYYY" (or "M/YYYY"), checked then as --month and --year are; nullopt after printing the
// refusal.
std::optional<CalendarMonth> checkedMonthText(const std::string& text) {
    const auto slash = text.find('/');
    const auto digits = [](std::string_view part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (slash == std::string::npos || slash > 2 || text.size() - slash - 1 != 4 ||
        !digits(std::string_view(text).substr(0, slash)) ||
        !digits(std::string_view(text).substr(slash + 1))) {
        fmt::print(stderr,
                   "ERROR: --remove-before erwartet einen Monat als MM/YYYY, etwa 03/2004, nicht "
                   "\"{}\".\n",
                   terminalText(text));
        return std::nullopt;
    }
    return checkedMonth(text.substr(0, slash), text.substr(slash + 1));
}

// Takes out, as removeMonth takes out one month, every month the ledger holds before
// `month`/`year`, in one transaction; names the months before it that an earlier version
// stored, which stay. Gives the exit status; nothing to remove is no failure.
int removeMonthsBefore(const std::string& location, CalendarMonth limit, const RemovalMode& mode) {
    std::optional<RemovalWait> wait;
    const auto database = openForRemoval(location, mode, wait);
    std::set<CalendarMonth> earlierMonths;
    if (db::hasLedger(*database))
        for (const auto& run : db::importsOf(*database))
            if (CalendarMonth{run.month, run.year} < limit)
                earlierMonths.insert({run.month, run.year});
    std::vector<db::LedgerMonth> going;
    for (const auto& earlier : earlierMonths)
        if (auto held = db::ledgerMonth(*database, earlier.month, earlier.year))
            going.push_back(std::move(*held));
    for (const auto& held : going) printRemoval(held);
    // Their rows carry no run, so which of them came from which month's files is not known.
    for (const auto& earlier : db::monthsBeforeLedger(*database))
        if (CalendarMonth{earlier.month, earlier.year} < limit)
            fmt::print(
                "Bleibt: Monat {} (Zugriffszeilen: {}), von einer früheren Version ohne "
                "Importprotokoll gespeichert; seine Zeilen lassen sich nicht genau entfernen, "
                "nur von Hand.\n",
                CalendarMonth{earlier.month, earlier.year}.text(), earlier.accessRows);
    if (going.empty()) {
        fmt::print("Vor {} steht kein Monat im Importprotokoll; es wurde nichts entfernt.\n",
                   limit.text());
        return kExitDone;
    }
    if (const auto refused = refusedConfirmation(mode.yes)) return *refused;

    // The months shown and confirmed, with every run they hold now: a run an update added to
    // one of them meanwhile goes with it, a month that came meanwhile stays.
    std::set<CalendarMonth> confirmedMonths;
    for (const auto& held : going) confirmedMonths.insert({held.month, held.year});
    db::ImportTransaction transaction(*database);
    std::vector<std::int64_t> runs;
    for (const auto& run : db::importsOf(*database))
        if (confirmedMonths.contains({run.month, run.year})) runs.push_back(run.id);
    db::removeImports(*database, runs);
    transaction.commit();
    std::string removed;
    for (const auto& held : going)
        removed += fmt::format("{}{}", removed.empty() ? "" : ", ",
                               CalendarMonth{held.month, held.year}.text());
    if (going.size() == 1)
        fmt::print("Der Monat {} wurde entfernt.\n", removed);
    else
        fmt::print("Die Monate {} wurden entfernt.\n", removed);
    return kExitDone;
}

}  // namespace

int listMonths(const std::string& location, bool csv) {
    const auto database = openForReading(location);
    const auto lines = monthsHeld(*database);
    if (csv)
        printCsv(lines);
    else
        printText(lines);
    return kExitDone;
}

int removeMonth(const std::string& location, const std::string& monthGiven,
                const std::string& yearGiven, const RemovalMode& mode) {
    const auto checked = checkedMonth(monthGiven, yearGiven);
    if (!checked) return kExitRefused;
    const auto [month, year] = *checked;
    std::optional<RemovalWait> wait;
    const auto database = openForRemoval(location, mode, wait);
    const std::string text = checked->text();

    const auto held = db::ledgerMonth(*database, month, year);
    if (!held) {
        const auto earlier = db::monthsBeforeLedger(*database);
        // Copies: clang 14 captures no structured binding (C++20 allows it, clang 16 does).
        const bool byEarlierVersion =
            std::any_of(earlier.begin(), earlier.end(),
                        [month = month, year = year](const db::MonthBeforeLedger& m) {
                            return m.month == month && m.year == year;
                        });
        if (byEarlierVersion)
            fmt::print(stderr,
                       "ERROR: Der Monat {} wurde von einer früheren Version importiert und "
                       "lässt sich nicht genau entfernen: seine Zeilen tragen keine "
                       "Import-Nummer, und Zeilen mit Daten des Nachbarmonats, Zeilen mit dem "
                       "Null-Datum und abgewiesene Zeilen sind ihm nicht sicher zuzuordnen.\n",
                       text);
        else
            fmt::print(stderr,
                       "ERROR: Der Monat {} steht nicht im Importprotokoll der Datenbank.\n", text);
        return kExitRefused;
    }

    printRemoval(*held);
    if (const auto refused = refusedConfirmation(mode.yes)) return *refused;

    // The import's write lock: an import of any month waits, or gives up, until this is done.
    db::ImportTransaction transaction(*database);
    std::vector<std::int64_t> runs;
    for (const auto& run : db::importsOf(*database, month, year)) runs.push_back(run.id);
    db::removeImports(*database, runs);
    transaction.commit();
    fmt::print("Der Monat {} wurde entfernt.\n", text);
    return kExitDone;
}

int removeBefore(const std::string& location, const std::string& before, const RemovalMode& mode) {
    const auto checked = checkedMonthText(before);
    if (!checked) return kExitRefused;
    // Before a month to come lies the running month, which the hourly updates still fill.
    const auto now = today();
    const CalendarMonth running{now.month, now.year};
    if (*checked > running) {
        fmt::print(stderr,
                   "ERROR: Der Monat {} hat noch nicht begonnen; --remove-before nimmt höchstens "
                   "den laufenden Monat {}.\n",
                   checked->text(), running.text());
        return kExitRefused;
    }
    return removeMonthsBefore(location, *checked, mode);
}

int applyRetention(const Settings& settings, const std::string& settingsFile,
                   const RemovalMode& mode) {
    const std::string file = pathAsText(settingsFile);
    const auto kept = monthsKept(settings);
    if (!kept) {
        fmt::print(stderr, "ERROR: In der Einstellungsdatei {}: {}\n", file,
                   terminalText(kept.error()));
        return kExitRefused;
    }
    if (!*kept) {
        fmt::print(
            "In der Einstellungsdatei {} ist keine Aufbewahrung eingestellt (KeepMonths): alle "
            "Monate bleiben, es wird nichts entfernt.\n",
            file);
        return kExitDone;
    }
    const CalendarMonth first = firstMonthKept(today(), **kept);
    fmt::print("KeepMonths={} in {}: entfernt wird, was vor {} liegt.\n", **kept, file,
               first.text());
    return removeMonthsBefore(settings.accessDB, first, mode);
}

}  // namespace vqrlog::cli
