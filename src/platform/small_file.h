#pragma once
// Reading a small file whole, such as the settings file, when nobody can be trusted to have
// made it one: never waiting for a FIFO's writer, never reading a device or a file that keeps
// growing.

#include <cstddef>
#include <string>

#include "base/result.h"

namespace vqrlog::platform {

struct SmallFileRefusal {
    enum class Cause {
        missing,     // no entry by that name
        notRegular,  // a folder, a FIFO, a device, a socket
        tooLarge,    // more than the bytes allowed
        unreadable,  // the system refused to open or read it
    };
    Cause cause;
    std::string reason;  // the system's reason, for unreadable
};

// The bytes of the regular file `path` (a link to one counts) when it holds at most
// `maxBytes`. The entry is opened without waiting and checked on the open handle, so what is
// read is what was checked; no more than `maxBytes` + 1 bytes are ever read.
Result<std::string, SmallFileRefusal> readSmallFile(const std::string& path, std::size_t maxBytes);

}  // namespace vqrlog::platform
