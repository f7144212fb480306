/*
 * Turns SIGINT and SIGTERM into a flag to poll. The handler only stores to a volatile
 * sig_atomic_t, which the language allows inside a signal handler.
 */
#include <csignal>

#include "platform/interrupt.h"

namespace vqrlog::platform {

namespace {
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void onInterrupt(int) {
    g_interrupted = 1;
}
}  // namespace

void catchInterrupts() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool interruptRequested() {
    return g_interrupted != 0;
}

}  // namespace vqrlog::platform
