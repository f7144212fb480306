/*
 * Answers the console questions with POSIX calls: a Stream becomes a standard file descriptor,
 * which isatty or a terminal ioctl is then asked about.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>

#include "platform/terminal.h"

namespace vqrlog::platform {

namespace {
int descriptor(Stream stream) {
    switch (stream) {
        case Stream::In:
            return STDIN_FILENO;
        case Stream::Out:
            return STDOUT_FILENO;
        case Stream::Err:
            break;
    }
    return STDERR_FILENO;
}
}  // namespace

bool isTerminal(Stream stream) {
    return ::isatty(descriptor(stream)) == 1;
}

std::size_t terminalColumns(Stream stream) {
    winsize size{};
    if (::ioctl(descriptor(stream), TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

bool prepareConsole(Stream stream) {
    return isTerminal(stream);  // terminals here speak UTF-8 and the escape sequences already
}

void keepRunningOnClosedOutput() {
    // With the signal ignored, a write to a closed pipe returns -1 with errno EPIPE; the setting
    // holds for the whole process.
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace vqrlog::platform
