// The import run's view on a terminal, without a run: what it keeps for the caller, what it
// writes to standard error, and the time it measures.

#include "cli/terminal_view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "run/import_run.h"

namespace vqrlog::cli {
namespace {

using namespace std::chrono_literals;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

constexpr std::string_view kClearLine = "\r\x1b[K";

// A run as the view sees it: one file offered, some rows, the run's end.
std::string stderrOfARun(TerminalView& view) {
    Counters counters;
    counters[LogKind::PA] = 5;
    counters.geleseneDateien = 1;
    CaptureStderr();
    view.importStarted();
    view.showCurrentFile("/logs/PA_M_03.LOG", counters);
    for (int call = 0; call < 2000; ++call) view.letEventsRun(counters);
    view.importEnded(true, counters);
    return GetCapturedStderr();
}

TEST(TerminalView, KeepsMessagesInOrderWithTheDetailAsSecondLine) {
    TerminalView view({}, true);
    CaptureStderr();
    view.alert("Der Import wurde beendet!");
    view.alert(run_message::invalidDatabase, "/data/x.db: Diese Datei gibt es nicht");
    view.alert("ERROR: kaputt", "");
    EXPECT_EQ(GetCapturedStderr(), "") << "messages are the caller's to print";
    EXPECT_EQ(view.messages(),
              (std::vector<std::string>{"Der Import wurde beendet!",
                                        std::string(run_message::invalidDatabase) +
                                            "\n/data/x.db: Diese Datei gibt es nicht",
                                        "ERROR: kaputt"}));
}

TEST(TerminalView, DrawsTheProgressLineOnlyWhenAsked) {
    TerminalView quiet({}, false);
    EXPECT_EQ(stderrOfARun(quiet), "");

    TerminalView shown({}, true);
    const std::string written = stderrOfARun(shown);
    EXPECT_TRUE(written.starts_with(std::string(kClearLine) + "[")) << written;
    EXPECT_NE(written.find("  1/128  Dateien 1  PA 5  PU 0"), std::string::npos) << written;
    EXPECT_NE(written.find(" PA_M_03.LOG"), std::string::npos) << written;
    EXPECT_EQ(written.find("/logs/"), std::string::npos) << "the file's name, not its path";
    // The run's end leaves the line empty for what the caller prints next.
    EXPECT_TRUE(written.ends_with(kClearLine)) << written;
    EXPECT_EQ(written.find('\n'), std::string::npos) << "redrawn in place";
}

// A scheduled job's log must tell why the import took so long, quiet or not, but once.
TEST(TerminalView, SaysTheWaitForTheDatabaseOnceEvenWhenQuiet) {
    TerminalView view({}, false);
    CaptureStderr();
    view.waitingForDatabase();
    view.waitingForDatabase();
    EXPECT_EQ(GetCapturedStderr(), std::string(run_message::waitingForDatabase) + "\n");
}

TEST(TerminalView, ElapsedRunsFromTheImportsStartToItsEnd) {
    TerminalView view({}, false);
    EXPECT_EQ(view.elapsed(), TerminalView::Clock::duration::zero());
    view.importStarted();
    std::this_thread::sleep_for(20ms);
    view.importEnded(true, {});
    const auto elapsed = view.elapsed();
    EXPECT_GE(elapsed, 20ms);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(view.elapsed(), elapsed) << "still counting after the end";
}

TEST(TerminalView, DurationsAndRatesReadAsAPersonReadsThem) {
    EXPECT_EQ(formatDuration(850ms), "850 ms");
    EXPECT_EQ(formatDuration(999ms), "999 ms");
    EXPECT_EQ(formatDuration(1000ms), "1.0 s");
    EXPECT_EQ(formatDuration(12340ms), "12.3 s");
    EXPECT_EQ(rowsPerSecond(1000, 2s), 500);
    EXPECT_EQ(rowsPerSecond(1000, TerminalView::Clock::duration::zero()), 0);
}

}  // namespace
}  // namespace vqrlog::cli
