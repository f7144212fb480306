#pragma once
// The quick check of the bytes a run read of a log, which an hourly update makes in place of
// hashing them all again: the hashes of a window at their start and of the window before
// their end. A change elsewhere in them (a rewrite that keeps the size, in the middle of a
// big log) is beyond it; the whole hash (--verify) finds it.

#include <cstdint>
#include <string>

#include "base/sha256.h"
#include "importers/line_reader.h"

namespace vqrlog {

// Bytes in each window: a few pages, read in one go, where a log is most likely to differ
// from another (its first lines, its last ones before the end of what was read).
inline constexpr std::uint64_t kCheckWindowBytes = 64 * 1024;

struct ReadCheck {
    std::string headSha256;  // of the bytes [0, min(end, window)), lower-case hex
    std::string tailSha256;  // of the bytes [max(0, end - window), end)
    std::string tail;        // those bytes themselves; fewer when the file ends before `end`
};

// The windows of the bytes [0, end) of `path`, through its decompressed bytes for a
// compressed log. Throws FileError when the file can't be read.
ReadCheck readCheck(const std::string& path, const LogAccess& access, std::uint64_t end);

// The hash of the bytes [0, end) of `path`, taken up at `checkpoint` (checkpoint.size <= end,
// at most 64 bytes before it) with the bytes from there to `end`, which `check` (of the same
// `end`) holds. None when the file ends before `end`.
std::unique_ptr<Sha256> resumedHash(const Sha256Checkpoint& checkpoint, const ReadCheck& check,
                                    std::uint64_t end);

}  // namespace vqrlog
