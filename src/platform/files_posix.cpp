#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include "platform/files.h"
#include "platform/paths.h"

namespace vqrlog::platform {

namespace {

// A descriptor, closed when it goes.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    explicit operator bool() const { return m_fd >= 0; }

  private:
    void reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    int m_fd;
};

// A folder opened only to find names in it and to ask who owns it: that needs no right to
// list it.
#ifdef O_PATH
constexpr int kLookOnly = O_PATH;
#else
constexpr int kLookOnly = O_RDONLY;
#endif

// As many links as the system follows in one path.
constexpr int kMaxLinks = 40;

FileIdentity identityOf(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

Failure<LogRefusal> absent() {
    return Failure{LogRefusal{true, {}}};
}

Failure<LogRefusal> refused(std::string reason) {
    return Failure{LogRefusal{false, std::move(reason)}};
}

Failure<LogRefusal> systemRefused(int error) {
    if (error == EACCES || error == EPERM) return refused("keine Berechtigung, sie zu lesen");
    return refused(std::strerror(error));
}

bool isGone(int error) {
    return error == ENOENT || error == ENOTDIR;
}

std::string notAFile(mode_t mode) {
    if (S_ISFIFO(mode)) return "es ist eine benannte Pipe (FIFO), keine Datei";
    if (S_ISSOCK(mode)) return "es ist ein Socket, keine Datei";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "es ist ein Gerät, keine Datei";
    return "es ist keine gewöhnliche Datei";
}

// Whether `user` belongs to `group`, as the system's account database says; an account it
// doesn't know belongs to none.
bool isMemberOf(uid_t user, gid_t group) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    int error = 0;
    while ((error = ::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (error != 0 || found == nullptr) return false;
    if (found->pw_gid == group) return true;
    std::vector<gid_t> groups(64);
    for (;;) {
        int count = static_cast<int>(groups.size());
        const int listed = ::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count);
        if (listed >= 0) {
            groups.resize(static_cast<std::size_t>(listed));
            break;
        }
        if (static_cast<std::size_t>(count) <= groups.size()) return false;
        groups.resize(static_cast<std::size_t>(count));
    }
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// Whether `user` may read a file of `status`, by its permission bits.
bool mayRead(uid_t user, const struct stat& status) {
    if (status.st_uid == user) return (status.st_mode & S_IRUSR) != 0;
    if (isMemberOf(user, status.st_gid)) return (status.st_mode & S_IRGRP) != 0;
    return (status.st_mode & S_IROTH) != 0;
}

// Of what `status` describes: the reason it is one of `protectedFiles` or, reached through a
// link, lies in their folder (`folder`, the one the last link led to); empty when neither.
std::string whyProtected(const struct stat& status, const struct stat& folder, bool throughLink,
                         const ProtectedFiles& protectedFiles) {
    for (const auto& path : protectedFiles.files) {
        struct stat other {};
        if (::stat(path.c_str(), &other) == 0 && identityOf(other) == identityOf(status))
            return "es ist die Datenbank, in die importiert wird, oder eine Datei, die zu ihr "
                   "gehört";
    }
    if (throughLink && !protectedFiles.folder.empty()) {
        struct stat databaseFolder {};
        if (::stat(protectedFiles.folder.c_str(), &databaseFolder) == 0 &&
            identityOf(databaseFolder) == identityOf(folder))
            return "die symbolische Verknüpfung führt in den Ordner der Datenbank";
    }
    return {};
}

std::string randomSuffix() {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // One source per thread: opening it costs more than the file it names, for a folder of
    // thousands of pages.
    thread_local std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string suffix(8, ' ');
    for (char& c : suffix) c = kLetters[pick(random)];
    return suffix;
}

}  // namespace

Result<bool> createFileIfAbsent(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return fail(errno == EEXIST ? "exists already" : std::strerror(errno));
    ::close(fd);
    return true;
}

std::FILE* openForReading(const std::string& path) {
    return std::fopen(path.c_str(), "rb");
}

std::FILE* openForWriting(const std::string& path) {
    return std::fopen(path.c_str(), "wb");
}

int duplicateDescriptor(std::FILE* file) {
    return ::dup(::fileno(file));
}

bool seekTo(std::FILE* file, std::uint64_t offset) {
    return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

Result<bool> writeFileAtomically(const std::string& path, std::string_view bytes) {
    return writeFileAtomically(path, bytes, WriteThrough::Each);
}

namespace {

class SyncfsWriteThrough final : public FileSystemWriteThrough {
  public:
    // The folder is opened before the files are written: syncfs reports the failures to write
    // back since its descriptor was opened, not those before.
    explicit SyncfsWriteThrough(Descriptor folder) : m_folder(std::move(folder)) {
        m_thread = std::thread([this] { writeThroughUntilFinished(); });
    }

    ~SyncfsWriteThrough() override { stop(); }

    Result<bool> finish() override {
        stop();
        syncOnce();
        if (m_failure != 0) return fail(std::strerror(m_failure));
        return true;
    }

  private:
    // Often enough that the disk is never idle long while pages are made; a call that finds
    // nothing to write costs next to nothing.
    static constexpr std::chrono::milliseconds kInterval{25};

    void writeThroughUntilFinished() {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            if (m_wake.wait_for(lock, kInterval, [this] { return m_stopping; })) break;
            lock.unlock();
            syncOnce();
            lock.lock();
        }
    }

    void syncOnce() {
        if (::syncfs(m_folder.get()) == 0) return;
        const int error = errno;
        std::lock_guard lock(m_mutex);
        if (m_failure == 0) m_failure = error;
    }

    void stop() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable()) m_thread.join();
    }

    Descriptor m_folder;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    int m_failure = 0;  // errno of the first failure
    std::thread m_thread;
};

}  // namespace

Result<std::unique_ptr<FileSystemWriteThrough>> FileSystemWriteThrough::start(
    const std::string& folder) {
    Descriptor handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!handle) return fail(std::strerror(errno));
    return std::unique_ptr<FileSystemWriteThrough>(
        std::make_unique<SyncfsWriteThrough>(std::move(handle)));
}

Result<bool> writeFileAtomically(const std::string& path, std::string_view bytes,
                                 WriteThrough writeThrough) {
    const bool each = writeThrough == WriteThrough::Each;
    const auto target = pathFromUtf8(path);
    const std::string name = target.filename().native();
    if (name.empty()) return fail(std::strerror(EISDIR));
    const std::string folder =
        target.parent_path().empty() ? std::string(".") : target.parent_path().native();
    // A file written again keeps the permissions it was given; a new one gets those the
    // user's umask leaves of 0666, as any new file.
    struct stat existing {};
    const bool replacing = ::lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);

    // A name no one can foresee, and made only where nothing is: an entry planted under it
    // (a link to a file elsewhere) is never opened, let alone written through.
    Descriptor file;
    std::string temporary;
    for (int attempt = 0; attempt < 100 && !file; ++attempt) {
        temporary = folder + "/." + name + "." + randomSuffix();
        file = Descriptor(
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!file && errno != EEXIST) return fail(std::strerror(errno));
    }
    if (!file) return fail(std::strerror(EEXIST));
    const auto failed = [&temporary](int error) -> Result<bool> {
        ::unlink(temporary.c_str());
        return fail(std::strerror(error));
    };
    if (replacing && ::fchmod(file.get(), existing.st_mode & 0777) != 0) return failed(errno);
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t count = ::write(file.get(), bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR) continue;
            return failed(errno);
        }
        written += static_cast<std::size_t>(count);
    }
    if (each && ::fsync(file.get()) != 0) return failed(errno);
    if (::close(file.release()) != 0) return failed(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return failed(errno);
    if (!each) return true;
    // The new name lasts a crash only once the folder is written through as well.
    const Descriptor folderHandle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderHandle && ::fsync(folderHandle.get()) != 0 && errno != EINVAL)
        return fail(std::strerror(errno));
    return true;
}

Result<OpenedLog, LogRefusal> openLogFile(const std::string& path,
                                          const ProtectedFiles& protectedFiles) {
    const auto whole = pathFromUtf8(path);
    std::string name = whole.filename().native();
    if (name.empty() || isHiddenOrSystem(whole)) return absent();
    const std::string folderText =
        whole.parent_path().empty() ? std::string(".") : whole.parent_path().native();
    Descriptor folder(::open(folderText.c_str(), kLookOnly | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return isGone(errno) ? absent() : systemRefused(errno);
    struct stat folderStatus {};
    if (::fstat(folder.get(), &folderStatus) != 0) return systemRefused(errno);
    const uid_t logFolderOwner = folderStatus.st_uid;

    // Each link is followed by hand, from the handle of the link itself, so that the link
    // whose owner was checked is the one followed, whatever is renamed meanwhile.
    bool throughLink = false;
    for (int step = 0;; ++step) {
        if (step > kMaxLinks) return systemRefused(ELOOP);
        struct stat entry {};
        if (::fstatat(folder.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
            return isGone(errno) ? absent() : systemRefused(errno);
        if (S_ISDIR(entry.st_mode)) return absent();
        if (S_ISLNK(entry.st_mode)) {
            const Descriptor link(
                ::openat(folder.get(), name.c_str(), kLookOnly | O_NOFOLLOW | O_CLOEXEC));
            if (!link) return isGone(errno) ? absent() : systemRefused(errno);
            struct stat linkStatus {};
            if (::fstatat(link.get(), "", &linkStatus, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0)
                return systemRefused(errno);
            if (!S_ISLNK(linkStatus.st_mode)) continue;  // replaced since: look again
            // In a folder others may write to, a link of theirs would have the importer (root,
            // as often as not) read whatever they point it at.
            if (linkStatus.st_uid != 0 && linkStatus.st_uid != folderStatus.st_uid)
                return refused(
                    "die symbolische Verknüpfung gehört weder root noch dem Eigentümer ihres "
                    "Ordners; ihr wird nicht gefolgt");
            std::string target(PATH_MAX, '\0');
            const ssize_t length = ::readlinkat(link.get(), "", target.data(), target.size());
            if (length < 0) return systemRefused(errno);
            if (static_cast<std::size_t>(length) == target.size())
                return systemRefused(ENAMETOOLONG);
            target.resize(static_cast<std::size_t>(length));
            const std::filesystem::path targetPath(target);
            name = targetPath.filename().native();
            if (name.empty() || name == "." || name == "..") return absent();  // a folder
            const std::string parent = targetPath.parent_path().empty()
                                           ? std::string(".")
                                           : targetPath.parent_path().native();
            // A relative target is read from the link's folder; openat ignores the folder for
            // an absolute one.
            Descriptor next(
                ::openat(folder.get(), parent.c_str(), kLookOnly | O_DIRECTORY | O_CLOEXEC));
            if (!next) return isGone(errno) ? absent() : systemRefused(errno);
            folder = std::move(next);
            if (::fstat(folder.get(), &folderStatus) != 0) return systemRefused(errno);
            throughLink = true;
            continue;
        }
        // Nothing but a regular file is opened: a FIFO would wait for a writer, and a device
        // may act on being opened.
        if (!S_ISREG(entry.st_mode)) return refused(notAFile(entry.st_mode));
        Descriptor file(::openat(folder.get(), name.c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!file) {
            if (errno == ELOOP) continue;  // a link since: look again
            return isGone(errno) ? absent() : systemRefused(errno);
        }
        struct stat status {};
        if (::fstat(file.get(), &status) != 0) return systemRefused(errno);
        if (!S_ISREG(status.st_mode)) return refused(notAFile(status.st_mode));
        if (auto reason = whyProtected(status, folderStatus, throughLink, protectedFiles);
            !reason.empty())
            return refused(std::move(reason));
        // A hard link, or a link of the folder's owner, may lead to what only root may read.
        // The system checked the permissions of the user running this; root's own folder
        // may hold anything.
        if (logFolderOwner != 0 && logFolderOwner != ::geteuid() &&
            !mayRead(logFolderOwner, status))
            return refused("der Eigentümer des Logordners dürfte sie nicht lesen");
        const int flags = ::fcntl(file.get(), F_GETFL);
        if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
            return systemRefused(errno);
        std::FILE* stream = ::fdopen(file.get(), "rb");
        if (stream == nullptr) return systemRefused(errno);
        file.release();
        return OpenedLog{FileHandle(stream), identityOf(status),
                         static_cast<std::uint64_t>(status.st_size), status.st_mtime};
    }
}

Result<bool> mayReadAndWrite(const std::string& path) {
    if (::access(path.c_str(), R_OK | W_OK) != 0) return fail(std::strerror(errno));
    return true;
}

bool isHiddenOrSystem(const std::filesystem::path& file) {
    return file.filename().native().starts_with('.');
}

}  // namespace vqrlog::platform
