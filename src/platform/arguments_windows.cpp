/*
 * Splits the process's wide command line and converts each argument; argv serves only when the
 * split fails.
 */
#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs

#include "platform/arguments.h"
#include "platform/wide_text.h"

namespace vqrlog::platform {

std::vector<std::string> utf8Arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(utf8FromWide(wide[i]));
    // The pointers and their strings share one block, so a single call frees both.
    LocalFree(wide);
    return arguments;
}

}  // namespace vqrlog::platform
