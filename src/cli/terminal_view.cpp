/*
 * Shows an import on the terminal and feeds it its inputs from a map. The import calls in with its
 * counters; showCurrentFile and letEventsRun pass them to redrawIfDue, which limits how often draw
 * rewrites a single progress line on standard error. Warnings and the waiting notice clear that
 * line first so they don't run into it. importStarted has to come before the first draw, as the
 * row rate is measured from it. An interrupt ends the import by an ImportCancelled thrown out of
 * these calls.
 */
#include "cli/terminal_view.h"

#include <fmt/format.h>

#include <cstdio>
#include <utility>

#include "base/kind_figures.h"
#include "base/text.h"
#include "importers/import_hooks.h"
#include "platform/interrupt.h"
#include "platform/paths.h"
#include "platform/terminal.h"
#include "run/import_run.h"
#include "run/offer_order.h"

namespace vqrlog::cli {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// letEventsRun comes once per row; reading the clock that often would cost more than the
// redraws it saves, so only every so many calls look at it.
constexpr unsigned kCallsPerClockRead = 512;
constexpr int kOfferedNames = static_cast<int>(kOfferedNameCount);
constexpr int kBarWidth = 20;
// Returns to the start of the line and erases to its end, so a shorter redraw leaves nothing of a
// longer one behind.
constexpr std::string_view kClearLine = "\r\x1b[K";

// A line wider than the terminal wraps, and \r then only returns to the start of its last
// part: the redraws would pile up. Cut it one column short, at a character boundary.
void fitToWidth(std::string& line, std::size_t columns) {
    if (columns == 0 || line.size() < columns) return;
    // Counts bytes, so a line with umlauts may be cut a little early. With 80 columns and 100
    // bytes, end is 79; if that byte continues a character, it steps back to the character's first
    // byte and drops it whole.
    std::size_t end = columns - 1;
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
    line.resize(end);
}

}  // namespace

// 999 ms gives "999 ms", 1500 ms gives "1.5 s".
std::string formatDuration(TerminalView::Clock::duration elapsed) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    if (ms < 1000) return fmt::format("{} ms", ms);
    return fmt::format("{:.1f} s", static_cast<double>(ms) / 1000.0);
}

// 500 rows in 2 s give 250; the fraction is cut off. No elapsed time gives 0 instead of a division
// by zero.
std::int64_t rowsPerSecond(std::int64_t rows, TerminalView::Clock::duration elapsed) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    if (seconds <= 0.0) return 0;
    return static_cast<std::int64_t>(static_cast<double>(rows) / seconds);
}

TerminalView::TerminalView(std::map<Input, std::string> inputs, bool showProgress)
    : m_inputs(std::move(inputs)), m_showProgress(showProgress) {}

std::string TerminalView::inputText(Input input) {
    // An input not in the map is added as empty text and returned as such.
    return m_inputs[input];
}

void TerminalView::setInputText(Input input, const std::string& text) {
    m_inputs[input] = text;
}

void TerminalView::alert(std::string_view text, std::string_view detail) {
    m_messages.emplace_back(text);
    if (!detail.empty()) m_messages.back().append("\n").append(detail);
}

namespace {
void throwIfInterrupted() {
    if (platform::interruptRequested()) throw ImportCancelled();
}
}  // namespace

void cancelOnInterrupt() {
    platform::catchInterrupts();
}

void TerminalView::showCurrentFile(const std::string& path, const Counters& counters) {
    throwIfInterrupted();
    // Counted even without a progress display; draw takes it as the number of names done.
    ++m_offered;
    m_fileName = terminalText(platform::utf8FromPath(platform::pathFromUtf8(path).filename()));
    if (m_showProgress) redrawIfDue(counters);
}

void TerminalView::importStarted() {
    m_started = Clock::now();
    // Keeps the measured time at zero until importEnded sets the real end.
    m_ended = m_started;
}

void TerminalView::importEnded(bool, const Counters&) {
    m_ended = Clock::now();
    clearLine();
}

void TerminalView::letEventsRun(const Counters& counters) {
    throwIfInterrupted();
    if (!m_showProgress) return;
    // Only the clock is skipped: the interrupt check above runs on every call. After a clock read,
    // 512 calls return here and the 513th reads it again.
    if (m_callsUntilClock > 0) {
        --m_callsUntilClock;
        return;
    }
    m_callsUntilClock = kCallsPerClockRead;
    redrawIfDue(counters);
}

void TerminalView::waitingForDatabase() {
    throwIfInterrupted();
    // The notice appears once per view, however often the wait calls in.
    if (m_waitShown) return;
    m_waitShown = true;
    // Said even when quiet: a scheduled job's log should tell why the import took so long.
    clearLine();
    fmt::print(stderr, "{}\n", run_message::waitingForDatabase);
    std::fflush(stderr);
}

void TerminalView::unknownMonth(std::string_view file, std::int64_t line) {
    clearLine();
    fmt::print(stderr, "Warnung: {}, Zeile {}: {}\n", terminalText(file), line,
               kUnknownMonthMessage);
}

void TerminalView::redrawIfDue(const Counters& counters) {
    const auto now = Clock::now();
    // After clearLine no line is shown, so the next call redraws at once without waiting out the
    // interval.
    if (m_lineShown && now - m_lastDraw < kRedrawInterval) return;
    m_lastDraw = now;
    draw(counters);
}

void TerminalView::draw(const Counters& counters) {
    // Integer division rounds down, so the bar is full only at the last name. m_offered must not
    // exceed kOfferedNames, or the count of dashes below would turn negative.
    const int filled = m_offered * kBarWidth / kOfferedNames;
    std::string line = fmt::format("[{}{}] {:3}/{}  Dateien {}",
                                   std::string(static_cast<std::size_t>(filled), '#'),
                                   std::string(static_cast<std::size_t>(kBarWidth - filled), '-'),
                                   m_offered, kOfferedNames, counters.geleseneDateien);
    line += "  " + kindFigures(counters.rows, "  ");
    line += fmt::format("  {} Zeilen/s  {}",
                        rowsPerSecond(counters.totalRows(), Clock::now() - m_started), m_fileName);
    fitToWidth(line, platform::terminalColumns(platform::Stream::Err));
    fmt::print(stderr, "{}{}", kClearLine, line);
    std::fflush(stderr);
    m_lineShown = true;
}

void TerminalView::clearLine() {
    // Without a drawn line nothing is written, which keeps escape sequences out of a log when
    // progress is off.
    if (!m_lineShown) return;
    fmt::print(stderr, "{}", kClearLine);
    std::fflush(stderr);
    m_lineShown = false;
}

}  // namespace vqrlog::cli
