#pragma once
// How many cores the program may run on.

namespace vqrlog::platform {

// The processors the program may use, as taskset, cgroups or a job object limit it; 0 when
// the system doesn't say.
int usableProcessors();

}  // namespace vqrlog::platform
