#pragma once
// Files by UTF-8 names: creating one only where none is, opening one to read, a log only when
// it is safe to, writing one whole or not at all, and which files count as hidden.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vqrlog::platform {

// Creates an empty file at `path`, and never touches one that is already there, not even one
// made a moment ago by someone else. The failure is the reason alone ("exists already").
Result<bool> createFileIfAbsent(const std::string& path);

// Opens `path` to read bytes; null with errno set when it can't.
std::FILE* openForReading(const std::string& path);

// Opens `path` to write bytes, created or emptied; null with errno set when it can't. For
// the sample-log generator's streams only: the programs write through writeFileAtomically.
std::FILE* openForWriting(const std::string& path);

// Moves `file` to the byte `offset` from its start, beyond 2 GiB too; false with errno set
// when it can't.
bool seekTo(std::FILE* file, std::uint64_t offset);

// A new descriptor of the file `file` reads, at the same position, for a library that reads
// by descriptor and closes what it reads; -1 with errno set when there is none.
int duplicateDescriptor(std::FILE* file);

// Writes `bytes` to `path` whole or not at all: into a new file beside it, made only where no
// entry is (so that no link planted under its name is ever followed), with the permissions
// `path` has or, new, those a new file gets; written through to the disk, then renamed over
// `path`. The failure is the system's reason.
Result<bool> writeFileAtomically(const std::string& path, std::string_view bytes);

// Whether a file written whole is also written through to the disk before its rename.
enum class WriteThrough { Each, Later };

// The same; with WriteThrough::Later, neither the file nor its folder is written through (on
// Windows it still is): for thousands of files at once, which a FileSystemWriteThrough then
// writes through together. A crash of the program still leaves each file whole or as it was.
Result<bool> writeFileAtomically(const std::string& path, std::string_view bytes,
                                 WriteThrough writeThrough);

// Writes everything written to the file system that holds a folder through to the disk (Linux's
// syncfs) while files are written there with WriteThrough::Later: a thread of its own starts the
// disk on them every few hundredths of a second, so that the disk writes while the next files
// are made, and finish() waits for the rest. Nothing to do on Windows, where every file was
// written through.
class FileSystemWriteThrough {
  public:
    // Begins with the file system of `folder`; fails when the folder can't be opened.
    static Result<std::unique_ptr<FileSystemWriteThrough>> start(const std::string& folder);

    virtual ~FileSystemWriteThrough() = default;

    // Waits until everything written so far is on the disk. The failure is the first the system
    // reported since the start, in the background or now.
    virtual Result<bool> finish() = 0;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Which file a handle reads: the same file, however it is reached, has the same identity.
struct FileIdentity {
    std::uint64_t device = 0;  // the file system's (on Windows the volume's serial number)
    std::uint64_t file = 0;    // the file's number on it (inode; on Windows the file index)
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Files no log may be: the database being written, the files beside it that belong to it,
// and the folder that holds them. They are looked at anew for every log opened, since a
// journal comes and goes.
struct ProtectedFiles {
    std::vector<std::string> files;
    std::string folder;  // a link must not lead into it; empty: none
};

// A log file open to read from its start, and what its handle told about it.
struct OpenedLog {
    FileHandle file;
    FileIdentity identity;
    std::uint64_t size = 0;
    std::time_t modified = 0;
};

// Why a log was not opened.
struct LogRefusal {
    bool absent = false;  // no file answers the name: nothing, a folder or a hidden file
    std::string reason;   // why, for the user; empty when absent
};

// Opens the log file `path` to read, and only a file its folder's owner could read himself:
// a symbolic link is followed only when root or the owner of the folder holding it owns it
// (on Windows, a reparse point when SYSTEM, the administrators or the folder's owner own
// it); never opens a file that is no regular file, nor one of `protectedFiles`, nor one a link
// leads to in their folder. Every check is made on the handle that is then read, so that
// nothing swapped in between the check and the read is read. Never waits, not even for a
// FIFO's writer.
Result<OpenedLog, LogRefusal> openLogFile(const std::string& path,
                                          const ProtectedFiles& protectedFiles);

// Whether the user may read and write `path`; the failure is the system's reason.
Result<bool> mayReadAndWrite(const std::string& path);

// Hidden files are the system's or an editor's, never the proxy's logs: a name that starts
// with ".", and on Windows a file marked hidden or system.
bool isHiddenOrSystem(const std::filesystem::path& file);

}  // namespace vqrlog::platform
