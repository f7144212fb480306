/*
 * Counts the set bits of the process's affinity mask: binary 1011 gives 3. A failed query gives 0.
 */
#include <windows.h>

#include <bitset>

#include "platform/processors.h"

namespace vqrlog::platform {

int usableProcessors() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 0;
    return static_cast<int>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
}

}  // namespace vqrlog::platform
