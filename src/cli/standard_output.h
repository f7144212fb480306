#pragma once
// Standard output of vqrlog-import. It may be closed early (`vqrlog-import ... | head -1`):
// the exit status must still tell whether the month is stored, so a failed write there
// changes nothing but a warning on standard error at the end.

#include <fmt/format.h>

#include <cstdio>
#include <system_error>
#include <utility>

namespace vqrlog::cli {

// errno of the first write to standard output that failed; 0 while none did.
int& standardOutputError();

template <typename... Args>
void printOut(fmt::format_string<Args...> format, Args&&... args) {
    try {
        fmt::print(stdout, format, std::forward<Args>(args)...);
    } catch (const std::system_error& error) {
        if (standardOutputError() == 0) standardOutputError() = error.code().value();
    }
}

// Flushes standard output and warns on standard error when anything written there was lost.
void finishOutput();

}  // namespace vqrlog::cli
