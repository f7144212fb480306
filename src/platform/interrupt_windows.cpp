#include <windows.h>

#include <atomic>

#include "platform/interrupt.h"

namespace vqrlog::platform {

namespace {
// The handler runs on a thread of its own that the system starts; the import polls.
std::atomic<bool> g_interrupted{false};

BOOL WINAPI onConsoleEvent(DWORD event) {
    g_interrupted = true;
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // The system ends the process as soon as this returns (or 5 s after the window was
        // closed): wait here, so that the import gets the time to roll back and exit itself.
        Sleep(5000);
    }
    return TRUE;
}
}  // namespace

void catchInterrupts() {
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool interruptRequested() {
    return g_interrupted.load();
}

}  // namespace vqrlog::platform
