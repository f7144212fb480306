#pragma once
// The command line as UTF-8.

#include <string>
#include <vector>

namespace vqrlog::platform {

// The program's arguments, argv[0] first, as UTF-8. On Windows main's argv is in the ANSI code
// page, which may not hold "März": the arguments come from the wide command line instead.
std::vector<std::string> utf8Arguments(int argc, char** argv);

}  // namespace vqrlog::platform
