#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/wide_text.h"

namespace vqrlog::platform {

namespace {
std::string systemMessage(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length > 0 ? std::wstring(text, length) : L"";
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.'))
        message.pop_back();
    if (message.empty()) return "system error " + std::to_string(code);
    return utf8FromWide(message);
}
}  // namespace

Result<bool> createFileIfAbsent(const std::string& path) {
    const HANDLE file = CreateFileW(wideFromUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
            return fail("exists already");
        return fail(systemMessage(code));
    }
    CloseHandle(file);
    return true;
}

std::FILE* openForReading(const std::string& path) {
    return _wfopen(wideFromUtf8(path).c_str(), L"rb");
}

bool seekTo(std::FILE* file, std::uint64_t offset) {
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

Result<std::uint64_t> fileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(wideFromUtf8(path).c_str(), GetFileExInfoStandard, &data))
        return fail(systemMessage(GetLastError()));
    return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

Result<bool, OpenRefusal> probeReadable(const std::string& path) {
    // Shared with writers and deleters: the proxy may still be writing today's log.
    const HANDLE file = CreateFileW(wideFromUtf8(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        return Failure{OpenRefusal{code == ERROR_ACCESS_DENIED, systemMessage(code)}};
    }
    CloseHandle(file);
    return true;
}

Result<std::time_t> modificationTime(const std::string& path) {
    struct _stat64 status {};
    if (_wstat64(wideFromUtf8(path).c_str(), &status) != 0) return fail(std::strerror(errno));
    return static_cast<std::time_t>(status.st_mtime);
}

Result<bool> mayReadAndWrite(const std::string& path) {
    const auto wide = wideFromUtf8(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return fail(systemMessage(GetLastError()));
    if (attributes & FILE_ATTRIBUTE_READONLY) return fail("die Datei ist schreibgeschützt");
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return fail(systemMessage(GetLastError()));
    CloseHandle(file);
    return true;
}

bool isHiddenOrSystem(const std::filesystem::path& file) {
    if (file.filename().native().starts_with(L'.')) return true;
    const DWORD attributes = GetFileAttributesW(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
}

}  // namespace vqrlog::platform
