#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace vqrlog::platform {

Result<bool> createFileIfAbsent(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return fail(errno == EEXIST ? "exists already" : std::strerror(errno));
    ::close(fd);
    return true;
}

std::FILE* openForReading(const std::string& path) {
    return std::fopen(path.c_str(), "rb");
}

bool seekTo(std::FILE* file, std::uint64_t offset) {
    return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

Result<std::uint64_t> fileSize(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return fail(std::strerror(errno));
    return static_cast<std::uint64_t>(status.st_size);
}

Result<bool, OpenRefusal> probeReadable(const std::string& path) {
    // O_NONBLOCK: should the entry have become a FIFO since it was looked at, the open must
    // still not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return Failure{OpenRefusal{errno == EACCES, std::strerror(errno)}};
    ::close(fd);
    return true;
}

Result<std::time_t> modificationTime(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return fail(std::strerror(errno));
    return status.st_mtime;
}

Result<bool> mayReadAndWrite(const std::string& path) {
    if (::access(path.c_str(), R_OK | W_OK) != 0) return fail(std::strerror(errno));
    return true;
}

bool isHiddenOrSystem(const std::filesystem::path& file) {
    return file.filename().native().starts_with('.');
}

}  // namespace vqrlog::platform
