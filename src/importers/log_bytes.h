#pragma once
// The bytes of a log as the import reads them: a file's own bytes, or, for a log compressed
// after its day (logrotate's "PA041214.LOG.gz"), the bytes gzip decompresses from it. A
// compressed log is that log to everything above this: its sizes, offsets, lines and hash are
// of the decompressed bytes, so that compressing a log changes nothing the ledger knows.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace vqrlog {

// A log file that exists but cannot be opened or read to its end.
class FileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// True when the file name of `path` ends in ".gz" (any case): a log compressed with gzip.
bool isCompressedLog(std::string_view path);

// `path` without the ".gz" of a compressed log: the name the log had before it was
// compressed, which the ledger keeps.
std::string uncompressedPath(std::string_view path);

class LogBytes {
  public:
    // Reads `file`, opened at its start, as its bytes or, when `path` names a compressed log,
    // decompressed. Throws FileError when a compressed log is no gzip file. `path` names the
    // file in messages.
    LogBytes(platform::FileHandle file, const std::string& path);
    ~LogBytes();
    LogBytes(const LogBytes&) = delete;
    LogBytes& operator=(const LogBytes&) = delete;

    // Up to `size` next bytes into `into`; fewer only at the end. Throws FileError when the
    // file can't be read, or a compressed one is cut off or corrupt.
    std::size_t read(char* into, std::size_t size);
    // Moves to the byte `offset`; in a compressed log by decompressing up to it (from the
    // start again when it lies behind). Throws FileError.
    void seek(std::uint64_t offset);
    bool compressed() const { return m_gzip != nullptr; }

  private:
    struct Gzip;
    void throwIfBroken();

    std::string m_path;
    platform::FileHandle m_file;
    std::unique_ptr<Gzip> m_gzip;  // set for a compressed log
};

// The number of bytes a compressed log decompresses to, read through once; a plain log's own
// size is its size. Throws FileError, naming the file, when it is cut off or corrupt.
std::uint64_t decompressedSize(LogBytes& bytes);

}  // namespace vqrlog
