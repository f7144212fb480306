#pragma once
// A request from outside to stop: Ctrl-C, and what else the system sends a console program
// that is asked to end. The program polls the flag at points where it can stop cleanly.

namespace vqrlog::platform {

// From now on Ctrl-C sets the flag instead of ending the program: on Windows also Ctrl-Break
// and closing the console window, on POSIX systems INT and TERM.
void catchInterrupts();

// True once such a request came in; it stays set.
bool interruptRequested();

}  // namespace vqrlog::platform
