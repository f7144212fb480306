/*
 * Reads a whole file into a string under a size limit. It looks at the path's attributes, opens
 * the file, checks type and size on the handle and then reads block by block. Each refusal carries
 * a cause, and the system's text only where the cause is unreadable.
 */
#include <windows.h>

#include <algorithm>
#include <system_error>

#include "platform/small_file.h"
#include "platform/wide_text.h"

namespace vqrlog::platform {

namespace {

using Cause = SmallFileRefusal::Cause;

Failure<SmallFileRefusal> refused(Cause cause, DWORD error = 0) {
    return {{cause,
             error != 0 ? std::system_category().message(static_cast<int>(error)) : std::string()}};
}

class Handle {
  public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle() { CloseHandle(m_handle); }  // only read from: nothing to lose on close
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return m_handle; }

  private:
    HANDLE m_handle;
};

}  // namespace

Result<std::string, SmallFileRefusal> readSmallFile(const std::string& path, std::size_t maxBytes) {
    const std::wstring name = wideFromUtf8(path);
    // A folder opens only with backup semantics; without this look it would read as a
    // refused permission.
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return refused(Cause::notRegular);
    const HANDLE opened = CreateFileW(name.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        // Read at once, before another system call can replace it.
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return refused(Cause::missing);
        return refused(Cause::unreadable, error);
    }
    // Takes ownership only after the failure test, because its destructor closes without checking;
    // from here on every return closes the file.
    const Handle file(opened);
    // CON, NUL, a pipe: anything but a file on a disk.
    if (GetFileType(file.get()) != FILE_TYPE_DISK) return refused(Cause::notRegular);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) return refused(Cause::unreadable, GetLastError());
    if (size.QuadPart < 0 || static_cast<unsigned long long>(size.QuadPart) > maxBytes)
        return refused(Cause::tooLarge);

    std::string bytes;
    char block[1 << 14];
    // Others may write to the file meanwhile, so the bytes received are counted too. The loop goes
    // on at exactly `maxBytes`: with a limit of 100 and 100 bytes read, one more read tells the
    // end of the file from a byte too many.
    while (bytes.size() <= maxBytes) {
        DWORD count = 0;
        if (!ReadFile(file.get(), block, sizeof block, &count, nullptr))
            return refused(Cause::unreadable, GetLastError());
        if (count == 0) break;
        bytes.append(block, count);
    }
    if (bytes.size() > maxBytes) return refused(Cause::tooLarge);
    return bytes;
}

}  // namespace vqrlog::platform
