#pragma once
// How the program's freed memory is kept.

namespace vqrlog::platform {

// Keeps memory the program frees for its next allocations instead of handing it back to the
// system at once. An import allocates and frees the same few MiB for every log file (its
// read buffer, its batches of parsed lines); handed back each time, the system zeroes the
// pages again for the next file and, with two threads, stops both cores to forget the old
// mapping: about a tenth of an import's time. The peak stays what the import needs at once.
// Called by a program's main before its first import; a no-op where the allocator has no say.
void keepFreedMemoryForReuse();

}  // namespace vqrlog::platform
