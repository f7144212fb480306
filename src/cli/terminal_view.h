#pragma once
// The import run shown on a terminal: the inputs come from the command line, messages are
// kept for the caller to print once the outcome says where they belong, and the progress is
// one line on standard error, redrawn in place.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "run/run_view.h"

namespace vqrlog::cli {

class TerminalView : public RunView {
  public:
    using Clock = std::chrono::steady_clock;

    TerminalView(std::map<Input, std::string> inputs, bool showProgress);

    std::string inputText(Input input) override;
    void setInputText(Input input, const std::string& text) override;
    void alert(std::string_view text, std::string_view detail = {}) override;
    void selectAndFocus(Input) override {}  // a terminal has no focus to move
    void showCurrentFile(const std::string& path, const Counters& counters) override;
    void importStarted() override;
    void importEnded(bool completed, const Counters& counters) override;
    void letEventsRun(const Counters& counters) override;
    void waitingForDatabase() override;
    void databaseWaitEnded() override {}
    void unknownMonth(std::string_view file, std::int64_t line) override;

    // The run's messages, in the order it gave them; a message's detail is its second line.
    const std::vector<std::string>& messages() const { return m_messages; }
    // From the start of the import (after the guard) to its end.
    Clock::duration elapsed() const { return m_ended - m_started; }

  private:
    void redrawIfDue(const Counters& counters);
    void draw(const Counters& counters);
    void clearLine();

    std::map<Input, std::string> m_inputs;
    std::vector<std::string> m_messages;
    bool m_showProgress;
    bool m_lineShown = false;
    bool m_waitShown = false;  // the wait for the database is said once per run
    std::string m_fileName;
    int m_offered = 0;
    unsigned m_callsUntilClock = 0;
    Clock::time_point m_started{};
    Clock::time_point m_ended{};
    Clock::time_point m_lastDraw{};
};

// Lets Ctrl-C (and a TERM signal, or Ctrl-Break and closing the console on Windows) cancel a
// running import or a wait for the database: the next hook of the view throws ImportCancelled,
// and the run rolls the month back.
void cancelOnInterrupt();

// "12.3 s" or "850 ms": wall time as a person reads it.
std::string formatDuration(TerminalView::Clock::duration elapsed);
std::int64_t rowsPerSecond(std::int64_t rows, TerminalView::Clock::duration elapsed);

}  // namespace vqrlog::cli
