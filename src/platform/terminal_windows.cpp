#include <windows.h>

#include "platform/terminal.h"

namespace vqrlog::platform {

namespace {
HANDLE handleOf(Stream stream) {
    switch (stream) {
        case Stream::In:
            return GetStdHandle(STD_INPUT_HANDLE);
        case Stream::Out:
            return GetStdHandle(STD_OUTPUT_HANDLE);
        case Stream::Err:
            break;
    }
    return GetStdHandle(STD_ERROR_HANDLE);
}
}  // namespace

// GetConsoleMode succeeds only on a console; _isatty would also say yes to the NUL device.
bool isTerminal(Stream stream) {
    DWORD mode = 0;
    return GetConsoleMode(handleOf(stream), &mode) != 0;
}

std::size_t terminalColumns(Stream stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(handleOf(stream), &info)) return 0;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? static_cast<std::size_t>(columns) : 0;
}

bool prepareConsole(Stream stream) {
    // The program's texts are UTF-8 ("ungültig"); the console's own code page is an OEM one.
    SetConsoleOutputCP(CP_UTF8);
    const HANDLE handle = handleOf(stream);
    DWORD mode = 0;
    if (!GetConsoleMode(handle, &mode)) return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
    // Consoles before Windows 10 refuse the mode; the progress line is then left out.
    return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void keepRunningOnClosedOutput() {}

}  // namespace vqrlog::platform
