#pragma once
// Runs vqrlog-import (or vqrlog-report) as a user would: a separate process, in a working folder
// of the test's choosing, with a chosen locale, its output captured.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vqrlog::testing {

struct Finished {
    int exitCode = -1;  // -1 when the process did not end by itself
    std::string out;
    std::string err;
};

struct RunIn {
    std::string program = VQRLOG_IMPORT_EXE;
    std::filesystem::path workDir;
    std::string lcAll = "de_CH.UTF-8";  // day-first, as the regional date check needs
    bool errToTerminal = false;         // standard error on a pseudo-terminal instead of a file
    bool outClosed = false;             // standard output a pipe whose reader is gone (`| head -1`)
    // When not empty: a TERM signal is sent once standard error shows this text.
    std::string terminateOnErr;
    // Standard input on a pseudo-terminal, on which these keys are typed; without them it
    // reads nothing (/dev/null), so a test never waits for the keyboard.
    std::optional<std::string> typed;
    // When not empty: the program runs under libfaketime's `faketime` at this local time
    // ("1998-03-20 12:00:00"), with files' times left as they are.
    std::string fakeTime;
    // When set: asked every few milliseconds while the program runs; once it says yes, the
    // program is killed (SIGKILL), as by a crash or a power cut, and the exit code is -1.
    std::function<bool()> killWhen;
    // When set (and the test runs as root): the program runs as this user and group instead.
    std::optional<std::pair<uid_t, gid_t>> asUser;
};

Finished runImport(const std::vector<std::string>& args, const RunIn& in);

}  // namespace vqrlog::testing
