/*
 * Counts the processors in the calling thread's affinity mask; a failed query gives 0.
 */
#include <sched.h>

#include "platform/processors.h"

namespace vqrlog::platform {

int usableProcessors() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 0;
    return CPU_COUNT(&cpus);
}

}  // namespace vqrlog::platform
