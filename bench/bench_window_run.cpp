// What the window costs an import: the same generated month imported (a) through the window,
// from pressing its import button to the completion box, and (b) through the bare run with a
// view that shows nothing, as the command line runs it. Fresh SQLite databases for every
// import, same process, same files.
//
//   bench_window_run [--lines N] [--seed S] [--rounds R] [--keep]
//   xvfb-run -a bench_window_run ...     (under a real X server: what a user's screen costs)
//
// With DISPLAY set the window is drawn on that X server; without it, on Qt's offscreen
// platform, which paints nothing and so shows only part of the window's cost.

#include <fmt/format.h>
#include <stdlib.h>
#include <time.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "db/database.h"
#include "genlogs/log_generator.h"
#include "platform/memory.h"
#include "run/import_run.h"
#include "ui/frm_vqrlog_import.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace vqrlog;

constexpr int kMonth = 3;
constexpr int kYear = 1998;

// Records nothing and never blocks: the completion message would otherwise wait for a click.
// Notes when the completion box would appear, which ends the window's time.
class SilentNotifier : public ui::UserNotifier {
  public:
    void beep() override {}
    void message(QWidget*, const QString&, const QString& text, QMessageBox::Icon,
                 const QString& = {}) override {
        last = text.toStdString();
        shownAt = Clock::now();
    }
    bool question(QWidget*, const QString&, const QString&) override { return false; }
    std::string last;
    Clock::time_point shownAt;
};

// The bare run: the inputs preset, nothing shown.
class NullView : public RunView {
  public:
    NullView(std::string database, std::string folder)
        : m_database(std::move(database)), m_folder(std::move(folder)) {}
    std::string inputText(Input input) override {
        switch (input) {
            case Input::accessdb:
                return m_database;
            case Input::logpath:
                return m_folder;
            case Input::monat:
                return std::to_string(kMonth);
            case Input::jahr:
                return std::to_string(kYear);
        }
        return {};
    }
    void setInputText(Input input, const std::string& text) override {
        if (input == Input::logpath) m_folder = text;
    }
    void alert(std::string_view text, std::string_view = {}) override { last = text; }
    void selectAndFocus(Input) override {}
    void showCurrentFile(const std::string&, const Counters&) override {}
    void importStarted() override {}
    void importEnded(bool, const Counters&) override {}
    void letEventsRun(const Counters&) override {}
    void waitingForDatabase() override {}
    void databaseWaitEnded() override {}
    void unknownMonth(std::string_view, std::int64_t) override {}

    std::string last;

  private:
    std::string m_database;
    std::string m_folder;
};

std::string newDatabase(const std::filesystem::path& file) {
    std::filesystem::remove(file);
    const auto created = db::createDatabase(file.string());
    if (!created) {
        fmt::print(stderr, "cannot create {}: {}\n", file.string(), created.error());
        std::exit(1);
    }
    return file.string();
}

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

void requireFinished(const char* which, const std::string& message) {
    if (message.starts_with(run_message::finished)) return;
    fmt::print(stderr, "{}: the import did not finish: {}\n", which, message);
    std::exit(1);
}

// CPU seconds of this process, all its threads: the part of the time the machine's other
// work cannot stretch.
double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Timed {
    double seconds;
    double cpu;
    std::int64_t accessRows;
};

// (a) The window, driven as a user drives it: the inputs filled, the button pressed.
Timed importThroughTheWindow(const std::string& database, const std::filesystem::path& logs) {
    SilentNotifier notifier;
    ui::FrmVQRLogImport window(notifier, {DateOrder::DayMonthYear,
                                          {kYear, kMonth + 1, 15, 0, 0, 0},
                                          logs.parent_path() / "none.ini"});
    if (!window.Form_Load()) std::exit(1);
    window.findChild<QLineEdit*>(QStringLiteral("accessdb"))
        ->setText(QString::fromStdString(database));
    window.findChild<QLineEdit*>(QStringLiteral("logpath"))
        ->setText(QString::fromStdString(logs.string()));
    window.show();
    // The window as a user finds it: mapped and drawn before the button is pressed.
    if (!QTest::qWaitForWindowExposed(&window)) {
        fmt::print(stderr, "the window was never shown\n");
        std::exit(1);
    }
    QCoreApplication::processEvents();
    auto* button = window.findChild<QPushButton*>(QStringLiteral("cmdImport"));
    const double cpuBefore = cpuSeconds();
    const auto started = Clock::now();
    QTest::mouseClick(button, Qt::LeftButton);
    const double cpu = cpuSeconds() - cpuBefore;
    requireFinished("window", notifier.last);
    const double took = std::chrono::duration<double>(notifier.shownAt - started).count();
    // What the user sees at the end; it must match what the bare run counts.
    const auto onScreen = window.findChild<QLabel*>(QStringLiteral("PA"))->text().toLongLong();
    return {took, cpu, onScreen};
}

// (b) The bare run with a view that shows nothing.
Timed importThroughTheCore(const std::string& database, const std::filesystem::path& logs) {
    NullView view(database, logs.string());
    ImportRun run(view, DateOrder::DayMonthYear);
    const double cpuBefore = cpuSeconds();
    const auto started = Clock::now();
    const auto outcome = run.run();
    const double took = seconds(started);
    const double cpu = cpuSeconds() - cpuBefore;
    if (outcome != RunOutcome::Imported) requireFinished("core", view.last);
    return {took, cpu, run.counters()[LogKind::PA]};
}

}  // namespace

int main(int argc, char* argv[]) {
    vqrlog::platform::keepFreedMemoryForReuse();  // as the programs do
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    std::int64_t lines = 1'000'000;
    std::uint64_t seed = 1;
    int rounds = 4;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--lines") && hasValue) {
            lines = std::stoll(argv[++i]);
        } else if (!std::strcmp(argv[i], "--seed") && hasValue) {
            seed = std::stoull(argv[++i]);
        } else if (!std::strcmp(argv[i], "--rounds") && hasValue) {
            rounds = std::max(1, std::stoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--keep")) {
            keep = true;
        } else {
            fmt::print(stderr,
                       "usage: bench_window_run [--lines N] [--seed S] [--rounds R] [--keep]\n");
            return 2;
        }
    }

    std::string pattern =
        (std::filesystem::temp_directory_path() / "vqrlog-bench-window-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        fmt::print(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    const std::filesystem::path dir = pattern;
    const auto logs = dir / "logs";

    auto started = Clock::now();
    const auto month = genlogs::generateMonth(logs, {kMonth, kYear, lines, seed});
    fmt::print("generated {} lines in {} files: {:.2f} s\n", lines, month.files.size(),
               seconds(started));
    const auto platform = QGuiApplication::platformName().toStdString();
    fmt::print("window drawn on: {}{}\n", platform,
               platform == "offscreen" ? " (paints nothing; set DISPLAY or use xvfb-run -a)" : "");

    // Whichever of a pair runs second pays for the first one's database still being written
    // back, so the order alternates from round to round and each side keeps its best time.
    double bestWindow = 0;
    double bestCore = 0;
    for (int round = 0; round < rounds; ++round) {
        const bool windowFirst = round % 2 == 0;
        Timed window{};
        Timed core{};
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == windowFirst)
                window = importThroughTheWindow(newDatabase(dir / "window.db"), logs);
            else
                core = importThroughTheCore(newDatabase(dir / "core.db"), logs);
        }
        if (window.accessRows != core.accessRows) {
            fmt::print(stderr, "the window stored {} access rows, the bare run {}\n",
                       window.accessRows, core.accessRows);
            return 1;
        }
        fmt::print(
            "round {} ({} first): window {:.3f} s (cpu {:.3f}), core {:.3f} s (cpu {:.3f}), {} "
            "access rows\n",
            round + 1, windowFirst ? "window" : "core", window.seconds, window.cpu, core.seconds,
            core.cpu, window.accessRows);
        bestWindow = round == 0 ? window.seconds : std::min(bestWindow, window.seconds);
        bestCore = round == 0 ? core.seconds : std::min(bestCore, core.seconds);
    }
    fmt::print("best of {}: window {:.3f} s, core {:.3f} s\n", rounds, bestWindow, bestCore);
    fmt::print("ratio window/core on {}: {:.3f} (target <= 1.1: {})\n", platform,
               bestWindow / bestCore, bestWindow / bestCore <= 1.1 ? "met" : "MISSED");

    if (!keep) std::filesystem::remove_all(dir);
    return 0;
}
