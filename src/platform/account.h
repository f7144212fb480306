#pragma once
// Who runs the program, and as what: for the record an import leaves behind.

#include <string>

namespace vqrlog::platform {

// The account the program runs as; a scheduled job has no login session to ask.
std::string loginName();

// The program's own file name without folder (and without ".exe" on Windows).
std::string programName();

}  // namespace vqrlog::platform
