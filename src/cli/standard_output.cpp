/*
 * Keeps the first failed write to standard output for the whole run, and at its end flushes what
 * is still buffered and reports a loss once.
 */
#include "cli/standard_output.h"

#include <cerrno>
#include <cstring>

namespace vqrlog::cli {

int& standardOutputError() {
    static int error = 0;
    return error;
}

void finishOutput() {
    int& error = standardOutputError();
    // EIO stands in when errno is 0, because 0 here means that no write failed.
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && error == 0)
        error = errno != 0 ? errno : EIO;
    if (error != 0)
        fmt::print(stderr, "Warnung: Die Standardausgabe konnte nicht geschrieben werden: {}\n",
                   std::strerror(error));
}

}  // namespace vqrlog::cli
