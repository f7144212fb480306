#pragma once
// The console the program writes to: whether it is one, how wide it is, and whether it
// understands the escape sequences that redraw a line in place.

#include <cstddef>

namespace vqrlog::platform {

enum class Stream { In, Out, Err };

// True when `stream` is a terminal (console), not a file or a pipe.
bool isTerminal(Stream stream);

// The terminal's width in columns; 0 when unknown or not a terminal.
std::size_t terminalColumns(Stream stream);

// Makes the console show UTF-8 text as such and, where it is a terminal, take the escape
// sequences that clear a line. Returns whether `stream` takes them; false for a file.
bool prepareConsole(Stream stream);

// A write to a closed pipe or terminal fails as a write, instead of ending the program (POSIX
// sends SIGPIPE; Windows fails the write already).
void keepRunningOnClosedOutput();

}  // namespace vqrlog::platform
