// Unsorted: aclapi.h needs windows.h's types, and sorting would put it first.
// clang-format off
#include <windows.h>
#include <aclapi.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <random>
#include <utility>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/wide_text.h"

namespace vqrlog::platform {

namespace {
// Turns a Windows error code into UTF-8 text for the failures returned below. FormatMessageW
// allocates the buffer itself and stores its address in `text`, hence the cast of a pointer to the
// pointer; LocalFree must release it and accepts the null that a failed call leaves. Inserts are
// ignored because no arguments are passed for placeholders such as %1.
std::string systemMessage(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length > 0 ? std::wstring(text, length) : L"";
    LocalFree(text);
    // System messages usually end in a full stop and a line break; both go, so that the text fits
    // inside a longer sentence.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.'))
        message.pop_back();
    // A code without a text still yields something to report: 12345 would become "system error
    // 12345".
    if (message.empty()) return "system error " + std::to_string(code);
    return utf8FromWide(message);
}

// A handle, closed when it goes.
class Handle {
  public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}
    ~Handle() {
        if (*this) CloseHandle(m_handle);
    }
    // Taking the handle through release() leaves the source empty, so just one of the two
    // destructors closes it. Declaring the moves also rules out copies.
    Handle(Handle&& other) noexcept : m_handle(other.release()) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            // The handle held so far is closed before it is overwritten, or it would leak; the
            // self-assignment test keeps the handle from being closed and then kept.
            if (*this) CloseHandle(m_handle);
            m_handle = other.release();
        }
        return *this;
    }
    HANDLE get() const { return m_handle; }
    // Gives up ownership: the caller must close the handle or pass it on, and the destructor then
    // does nothing.
    HANDLE release() { return std::exchange(m_handle, INVALID_HANDLE_VALUE); }
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null, so that value alone stands
    // for empty.
    explicit operator bool() const { return m_handle != INVALID_HANDLE_VALUE; }

  private:
    HANDLE m_handle;
};

// Joins the volume's serial number with the 64-bit file index, so two paths to one file, hard
// links included, compare equal. The index comes in two halves: high 1 and low 2 give 4294967298.
FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return {info.dwVolumeSerialNumber,
            (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// The identity of the file or folder at `path`, when there is one.
std::optional<FileIdentity> identityAt(const std::wstring& path) {
    // Backup semantics let this open folders too. Links are followed, so the identity is that of
    // the target, which is what openLogFile compares.
    const Handle handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle || !GetFileInformationByHandle(handle.get(), &info)) return std::nullopt;
    return identityOf(info);
}

// The answer for an entry to pass over without a reason: openLogFile gives it for vanished, hidden
// and dot-named entries and for folders.
Failure<LogRefusal> absent() {
    return Failure{LogRefusal{true, {}}};
}

Failure<LogRefusal> refused(std::string reason) {
    return Failure{LogRefusal{false, std::move(reason)}};
}

// Access denied gets a wording of its own; other codes keep the system's text.
Failure<LogRefusal> systemRefused(DWORD code) {
    if (code == ERROR_ACCESS_DENIED) return refused("keine Berechtigung, sie zu lesen");
    return refused(systemMessage(code));
}

// The second code means that a folder on the way to the file is missing, which counts the same as
// a missing file.
bool isGone(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// Whether `owner` may have the importer follow a reparse point: SYSTEM, the administrators,
// and the owner of the folder that holds it, who may put there what he likes anyway.
bool isTrustedOwner(PSID owner, const std::wstring& folder) {
    if (IsWellKnownSid(owner, WinLocalSystemSid) ||
        IsWellKnownSid(owner, WinBuiltinAdministratorsSid))
        return true;
    // `folderOwner` will point into `descriptor`, so the comparison must come before LocalFree. If
    // the folder's owner can't be read the answer is no, and openLogFile then refuses the link.
    PSID folderOwner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                              &folderOwner, nullptr, nullptr, nullptr,
                              &descriptor) != ERROR_SUCCESS)
        return false;
    const bool same = EqualSid(owner, folderOwner) != FALSE;
    LocalFree(descriptor);
    return same;
}

std::time_t timeOf(const FILETIME& time) {
    // From 100 ns since 1601 to seconds since 1970.
    const std::uint64_t ticks = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
    return static_cast<std::time_t>((ticks - 116444736000000000ULL) / 10000000ULL);
}

std::wstring randomSuffix() {
    static constexpr wchar_t kLetters[] =
        L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    // The array has 63 elements, 62 letters and digits plus the terminating null, and the
    // distribution includes its upper bound. Subtracting 2 gives 61, the index of the last digit;
    // subtracting 1 could put a null into the name.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kLetters) - 2);
    std::wstring suffix(8, L' ');
    for (wchar_t& c : suffix) c = kLetters[pick(random)];
    return suffix;
}
}  // namespace

// CREATE_NEW tests and creates in one step, so no other program can get in between, and an
// existing file keeps its contents. On success an empty file is left behind.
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

// Binary mode hands over line ends and Ctrl-Z bytes unchanged. The result is null on failure;
// otherwise the caller closes it.
std::FILE* openForReading(const std::string& path) {
    return _wfopen(wideFromUtf8(path).c_str(), L"rb");
}

// An existing file is emptied at once; writeFileAtomically is the way to keep the old contents
// until the new ones are complete.
std::FILE* openForWriting(const std::string& path) {
    return _wfopen(wideFromUtf8(path).c_str(), L"wb");
}

// The duplicate stays open when `file` is closed and must be closed separately, but both share one
// file position. It is -1 on failure.
int duplicateDescriptor(std::FILE* file) {
    return ::_dup(::_fileno(file));
}

// `long` has 32 bits on Windows, so plain fseek could not reach offsets beyond 2 GiB.
bool seekTo(std::FILE* file, std::uint64_t offset) {
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

Result<bool> writeFileAtomically(const std::string& path, std::string_view bytes, WriteThrough) {
    // Each file is flushed: Windows has no call that writes a whole volume through cheaply.
    return writeFileAtomically(path, bytes);
}

namespace {
// Every file was written through as it was written.
class NothingLeftToWriteThrough final : public FileSystemWriteThrough {
  public:
    Result<bool> finish() override { return true; }
};
}  // namespace

// Only checks that the folder is there. With `ec` passed, a failed lookup gives false instead of
// throwing, so a missing folder and a path to a file end in the same message.
Result<std::unique_ptr<FileSystemWriteThrough>> FileSystemWriteThrough::start(
    const std::string& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(pathFromUtf8(folder), ec))
        return fail(systemMessage(ERROR_PATH_NOT_FOUND));
    return std::unique_ptr<FileSystemWriteThrough>(std::make_unique<NothingLeftToWriteThrough>());
}

// Writes a temporary file beside the target, flushes and closes it, then renames it over the
// target. Until the rename the target keeps its old contents, and a failure after the temporary
// file was created tries to delete that file.
Result<bool> writeFileAtomically(const std::string& path, std::string_view bytes) {
    const auto target = pathFromUtf8(path);
    // A path that ends in a separator, such as "logs/", names no file.
    if (target.filename().empty()) return fail(systemMessage(ERROR_DIRECTORY));
    // A name no one can foresee, and made only where nothing is: an entry planted under it is
    // never opened. A new file takes the folder's permissions, as any file made there.
    Handle file;
    std::filesystem::path temporary;
    // Only a name already taken leads to another try; another error returns at once, because a new
    // name would not cure it.
    for (int attempt = 0; attempt < 100 && !file; ++attempt) {
        // It must lie in the target's own folder: the move below isn't allowed to copy, so it
        // can't cross volumes. "state.txt" becomes something like ".state.txt.a7Kd02Qz", and the
        // leading dot makes openLogFile and isHiddenOrSystem pass over a leftover.
        temporary =
            target.parent_path() / (L"." + target.filename().native() + L"." + randomSuffix());
        file = Handle(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            return fail(systemMessage(GetLastError()));
    }
    if (!file) return fail(systemMessage(ERROR_FILE_EXISTS));
    // Takes the error code as an argument, so that it is read before DeleteFileW can replace it.
    // The file must be closed by then: it was opened without sharing, and deleting it would fail.
    const auto failed = [&temporary](DWORD code) -> Result<bool> {
        DeleteFileW(temporary.c_str());
        return fail(systemMessage(code));
    };
    for (std::size_t written = 0; written < bytes.size();) {
        // WriteFile takes a 32-bit length, so larger contents go out in pieces of at most 1 GiB:
        // 2.5 GiB need at least three calls. Empty contents skip the loop and produce an empty
        // file.
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
        DWORD count = 0;
        if (!WriteFile(file.get(), bytes.data() + written, chunk, &count, nullptr)) {
            // Saved first, since CloseHandle may change the last error.
            const DWORD code = GetLastError();
            CloseHandle(file.release());
            return failed(code);
        }
        // Advances by what was really written, which may be less than the piece asked for.
        written += count;
    }
    // Must come before the rename; otherwise a power failure could leave the target's name on
    // contents that never reached the disk.
    if (!FlushFileBuffers(file.get())) {
        const DWORD code = GetLastError();
        CloseHandle(file.release());
        return failed(code);
    }
    // Closed before the move, which the unshared handle would block. release() also keeps the
    // destructor from closing it a second time.
    if (!CloseHandle(file.release())) return failed(GetLastError());
    if (!MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return failed(GetLastError());
    return true;
}

// Examines the directory entry first, then opens the file behind it and checks that again on the
// open handle, because a link's target can differ from the link in every respect. Only then does
// the handle become a stream. Entries that are no candidates come back as absent(), the others
// that fail with a reason.
Result<OpenedLog, LogRefusal> openLogFile(const std::string& path,
                                          const ProtectedFiles& protectedFiles) {
    const auto whole = pathFromUtf8(path);
    if (whole.filename().empty() || whole.filename().native().starts_with(L'.')) return absent();
    // The entry itself, not what it may point to; held without letting anyone delete or rename
    // it, so that the reparse point checked here is the one the open below goes through.
    const Handle entry(CreateFileW(whole.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                   nullptr));
    if (!entry) return isGone(GetLastError()) ? absent() : systemRefused(GetLastError());
    BY_HANDLE_FILE_INFORMATION entryInfo{};
    if (!GetFileInformationByHandle(entry.get(), &entryInfo)) return systemRefused(GetLastError());
    const DWORD attributes = entryInfo.dwFileAttributes;
    if (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) return absent();
    // Reparse points of other kinds, such as junctions, take this path too, not only symbolic
    // links.
    const bool throughLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (throughLink) {
        // In a folder others may write to, a link of theirs would have the importer read
        // whatever they point it at.
        PSID owner = nullptr;
        // Reading the owner is why `entry` was opened with READ_CONTROL. `owner` points into
        // `descriptor`, which therefore has to live until isTrustedOwner has returned.
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (const DWORD code =
                GetSecurityInfo(entry.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                nullptr, nullptr, nullptr, &descriptor);
            code != ERROR_SUCCESS)
            return systemRefused(code);
        // A bare file name has an empty parent path; "." then stands for the working folder.
        const bool trusted = isTrustedOwner(
            owner, whole.parent_path().empty() ? std::wstring(L".") : whole.parent_path().native());
        LocalFree(descriptor);
        if (!trusted)
            return refused(
                "die symbolische Verknüpfung gehört weder dem System, den Administratoren noch "
                "dem Eigentümer ihres Ordners; ihr wird nicht gefolgt");
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        return absent();
    }
    // Shared with writers and deleters: the proxy may still be writing today's log.
    Handle file(CreateFileW(whole.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        // Saved before GetFileAttributesW below can overwrite it.
        const DWORD code = GetLastError();
        if (isGone(code)) return absent();
        // A link to a folder: a folder opens only with backup semantics.
        const DWORD target = GetFileAttributesW(whole.c_str());
        // Both conditions are needed: access denied on anything but a folder is a real lack of
        // permission and must be reported.
        if (code == ERROR_ACCESS_DENIED && target != INVALID_FILE_ATTRIBUTES &&
            (target & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return absent();
        return systemRefused(code);
    }
    // Pipes and devices have no fixed contents, and reading one could wait without end.
    if (GetFileType(file.get()) != FILE_TYPE_DISK)
        return refused("es ist ein Gerät oder eine Pipe, keine Datei");
    BY_HANDLE_FILE_INFORMATION info{};
    // Asked anew on the opened file: through a link, `entryInfo` describes the link, while
    // identity, size and time must be the target's.
    if (!GetFileInformationByHandle(file.get(), &info)) return systemRefused(GetLastError());
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return absent();
    const FileIdentity identity = identityOf(info);
    // Compared by identity, so another spelling, a hard link or a symbolic link to the database is
    // recognised as well. A protected file that can't be opened has no identity and matches
    // nothing.
    for (const auto& other : protectedFiles.files)
        if (identityAt(pathFromUtf8(other).native()) == identity)
            return refused(
                "es ist die Datenbank, in die importiert wird, oder eine Datei, die zu ihr "
                "gehört");
    if (throughLink && !protectedFiles.folder.empty()) {
        std::wstring finalPath(32768, L'\0');
        const DWORD length =
            GetFinalPathNameByHandleW(file.get(), finalPath.data(),
                                      static_cast<DWORD>(finalPath.size()), FILE_NAME_NORMALIZED);
        if (length == 0 || length >= finalPath.size()) return systemRefused(GetLastError());
        // On success the length leaves out the terminating null, so this cuts the buffer to
        // exactly the path.
        finalPath.resize(length);
        const auto folder = identityAt(std::filesystem::path(finalPath).parent_path().native());
        // The first test matters: if both lookups failed, two empty optionals would compare equal
        // and the link would be refused for the wrong reason.
        if (folder && folder == identityAt(pathFromUtf8(protectedFiles.folder).native()))
            return refused("die symbolische Verknüpfung führt in den Ordner der Datenbank");
    }
    // On success the descriptor takes over the handle; on failure `file` still owns it and closes
    // it on return.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()), _O_RDONLY | _O_BINARY);
    if (fd < 0) return refused(std::strerror(errno));
    file.release();  // the descriptor owns it now
    std::FILE* stream = _fdopen(fd, "rb");
    if (stream == nullptr) {
        // Saved because _close may change errno. _close also closes the handle underneath, which
        // `file` gave up above.
        const int error = errno;
        _close(fd);
        return refused(std::strerror(error));
    }
    // Size and time are those of the moment of the check; a log still being written may already
    // hold more when it is read.
    return OpenedLog{FileHandle(stream), identity,
                     (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
                     timeOf(info.ftLastWriteTime)};
}

// Finds out by really opening the file, then closes it unchanged. The answer holds for that moment
// only, so a later open can still fail.
Result<bool> mayReadAndWrite(const std::string& path) {
    const auto wide = wideFromUtf8(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return fail(systemMessage(GetLastError()));
    // Tested ahead of the open, which would report a read-only file merely as access denied.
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
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing file would
    // count as hidden.
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
}

}  // namespace vqrlog::platform
