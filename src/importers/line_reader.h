#pragma once
// Reads a text file line by line, streaming: lines end with LF, CRLF or CR; a line end
// behind the last line starts no further line. A file that starts with a UTF-16 byte-order
// mark (either byte order) is read as UTF-16; any other file line by line as UTF-8 or, for a
// line that is not valid UTF-8, as Windows-1252. Lines are given in the stored form of
// base/text.h (UTF-8, NUL as U+FFFD). A compressed log (importers/log_bytes.h) is read as the
// bytes it decompresses to. A UTF-8 byte-order mark at the start of a line is
// dropped: files joined with `cat` carry one at the start of each former file. A file that is
// only a byte-order mark, of either kind, holds no line.
//
// A line longer than kMaxLineBytes, as read or in its stored form, is no log line: it is given
// cut to its first kMaxLineBytes bytes of stored text (never inside a character) with
// lineTooLong() set, and the rest of it is read past without being held, so that memory stays
// flat however long a line is.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/sha256.h"
#include "importers/log_bytes.h"
#include "platform/files.h"

namespace vqrlog {

// What the bytes before a part end with, which decides what a line end at its start belongs to.
enum class PartStart {
    LineStart,   // the file's start, or behind a line end: a line end here ends a line of its own
    AfterCr,     // behind a CR: an LF here is the second half of that line end
    InsideLine,  // behind a last line given without its line end: a line end here is its end
};

// The part of a file to read: all of it, or what was added behind the part an earlier run
// read. Its lines are numbered on from those before it.
struct ReadSpan {
    std::uint64_t from = 0;           // the first byte to read
    std::optional<std::uint64_t> to;  // the byte reading stops before; none: the file's end
    std::int64_t linesBefore = 0;     // lines given before `from`
    PartStart start = PartStart::LineStart;
};

// How a log may be opened: never as one of `protectedFiles` (none when null), and, when
// `expected` is set, only as the file the run found at its path when it looked: a log gone or
// replaced since is no log of the month as the run saw it.
struct LogAccess {
    const platform::ProtectedFiles* protectedFiles = nullptr;
    std::optional<platform::FileIdentity> expected;
};

// Opens the log `path` as platform::openLogFile does; none when no file answers the name and
// none was expected. Throws FileError, naming the file and why, when it may not be read, and
// when the expected file is gone or replaced.
std::optional<platform::OpenedLog> openLog(const std::string& path, const LogAccess& access);

// The end of the last complete line in the bytes [from, size) of `path`: the byte behind its
// line end (LF or CR, in UTF-16 as well), or `from` when those bytes hold no line end. Throws
// FileError when the file can't be read.
std::uint64_t endOfLastCompleteLine(const std::string& path, std::uint64_t from, std::uint64_t size,
                                    const LogAccess& access = {});

// What the bytes [0, end) of `path` end with: the `start` of a part that begins at `end`.
// Throws FileError when the file can't be read.
PartStart partStartAt(const std::string& path, std::uint64_t end, const LogAccess& access = {});

class LineReader {
  public:
    // Lines up to this length (in UTF-8, without the line end) are given whole.
    static constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

    // Reads the part `span` of the file: its encoding is told from the file's first bytes
    // even when the part starts later. Throws FileError.
    explicit LineReader(const std::string& path, const ReadSpan& span = {});
    // The same, of a log opened by openLog, at its start; `path` names it in messages.
    LineReader(platform::OpenedLog opened, const std::string& path, const ReadSpan& span = {});
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line, without its line end; valid until the next call. False at the end of
    // the file. Throws FileError when the file cannot be read.
    bool next(std::string_view& line);
    // The number of the line last given, from 1.
    std::int64_t lineNumber() const { return m_lineNumber; }
    // True when the line last given was longer than kMaxLineBytes and is given cut.
    bool lineTooLong() const { return m_tooLong; }
    // Gives every byte read from now on, as read, to `digest` as well (null: to none), so that
    // a file's hash needs no second read. Set it before the first call of next.
    void hashInto(Sha256* digest) { m_digest = digest; }

  private:
    enum class Encoding { Utf8, Utf16LE, Utf16BE };

    // Every byte of the file passes through here once, in order.
    std::size_t readBlock(char* into, std::size_t size);
    bool fill();
    std::size_t decodeUtf16();
    void keep(std::string_view piece);
    std::string_view finish(std::string_view text, std::uint64_t length, bool plain);

    std::string m_path;
    LogBytes m_bytes;
    Encoding m_encoding = Encoding::Utf8;
    std::vector<char> m_buffer;  // UTF-8 text: the file's bytes, or its UTF-16 decoded
    std::size_t m_pos = 0;       // the next byte of m_buffer to split into lines
    std::size_t m_end = 0;       // the end of the text in m_buffer
    bool m_atEnd = false;        // the file is read to its end
    bool m_atStart = true;       // nothing read yet
    std::size_t m_blockSize;     // of the next block read
    bool m_skipLf = false;       // the last line ended with CR: an LF right behind is its end
    bool m_skipLineEnd = false;  // the part starts inside a line given before: a line end
                                 // first thing is that line's
    bool m_fromFileStart;        // the part starts at the file's first byte
    std::vector<char> m_raw;  // UTF-16 only: bytes read and not yet decoded (a split unit or pair)
    bool m_rawAtEnd = false;  // UTF-16 only: the file has no more bytes for m_raw
    std::string m_partial;    // the start of a line that runs over the end of m_buffer, its
                              // first kMaxLineBytes and a few bytes at most
    std::uint64_t m_partialLength = 0;  // the whole length of that line so far; 0 for none
    bool m_partialGiven = false;        // m_partial was given as a line and is to be cleared
    bool m_tooLong = false;             // the line last given was cut
    std::string m_decoded;              // the line last given, when it had to be rebuilt
    std::int64_t m_lineNumber = 0;
    Sha256* m_digest = nullptr;  // also given every block read, when set
    std::uint64_t m_unread;      // bytes of the part still to read
};

}  // namespace vqrlog
