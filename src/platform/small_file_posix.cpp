#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/small_file.h"

namespace vqrlog::platform {

namespace {

using Cause = SmallFileRefusal::Cause;

Failure<SmallFileRefusal> refused(Cause cause, int error = 0) {
    return {{cause, error != 0 ? std::strerror(error) : std::string()}};
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() { ::close(m_fd); }  // only read from: nothing to lose on close
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

  private:
    int m_fd;
};

}  // namespace

Result<std::string, SmallFileRefusal> readSmallFile(const std::string& path, std::size_t maxBytes) {
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer; a regular file reads
    // the same with it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return refused(Cause::missing);
        if (error == ENXIO) return refused(Cause::notRegular);  // a socket
        return refused(Cause::unreadable, error);
    }
    const Descriptor file(fd);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return refused(Cause::unreadable, errno);
    if (!S_ISREG(status.st_mode)) return refused(Cause::notRegular);
    if (status.st_size < 0 || static_cast<std::size_t>(status.st_size) > maxBytes)
        return refused(Cause::tooLarge);

    // The size is only a hint (a file in /proc says 0, and a file may grow while read): the
    // bound holds for the bytes read.
    std::string bytes;
    char block[1 << 14];
    while (bytes.size() <= maxBytes) {
        const ssize_t count = ::read(file.get(), block, sizeof block);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return refused(Cause::unreadable, errno);
        if (count == 0) break;
        bytes.append(block, static_cast<std::size_t>(count));
    }
    if (bytes.size() > maxBytes) return refused(Cause::tooLarge);
    return bytes;
}

}  // namespace vqrlog::platform
