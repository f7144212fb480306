#pragma once
// Files by UTF-8 names: creating one only where none is, opening one to read, and which files
// count as hidden.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "base/result.h"

namespace vqrlog::platform {

// Creates an empty file at `path`, and never touches one that is already there, not even one
// made a moment ago by someone else. The failure is the reason alone ("exists already").
Result<bool> createFileIfAbsent(const std::string& path);

// Opens `path` to read bytes; null with errno set when it can't.
std::FILE* openForReading(const std::string& path);

// Moves `file` to the byte `offset` from its start, beyond 2 GiB too; false with errno set
// when it can't.
bool seekTo(std::FILE* file, std::uint64_t offset);

// The size in bytes of the regular file `path`; the failure is the system's reason.
Result<std::uint64_t> fileSize(const std::string& path);

// Why `path` can't be opened to read, when it can't: the system's reason, and whether it is a
// lack of permission. Never waits, not even for a FIFO's writer.
struct OpenRefusal {
    bool accessDenied;
    std::string reason;
};
Result<bool, OpenRefusal> probeReadable(const std::string& path);

// When `path` was last written to, as the system's time; the failure is the system's reason.
Result<std::time_t> modificationTime(const std::string& path);

// Whether the user may read and write `path`; the failure is the system's reason.
Result<bool> mayReadAndWrite(const std::string& path);

// Hidden files are the system's or an editor's, never the proxy's logs: a name that starts
// with ".", and on Windows a file marked hidden or system.
bool isHiddenOrSystem(const std::filesystem::path& file);

}  // namespace vqrlog::platform
