#include "importers/line_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "base/text.h"
#include "platform/files.h"

namespace vqrlog {

namespace {
constexpr std::size_t kBufferSize = 1 << 20;
// A file's first block is small, and each next one twice as large up to kBufferSize: the
// thread storing the rows waits for a file's first lines, and reading (and hashing) a whole
// MiB before them would cost it that time for every file.
constexpr std::size_t kFirstBlockSize = 64 << 10;
// A UTF-16 block of kBufferSize bytes gives at most three bytes of UTF-8 for every two.
constexpr std::size_t kDecodedSize = kBufferSize / 2 * 3 + 8;
// Of a line that runs over the buffer, only its start is held: kMaxLineBytes, a byte-order
// mark before them and the rest of a character that straddles the cut.
constexpr std::size_t kHeldBytes = LineReader::kMaxLineBytes + 8;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// True when one of the eight bytes of `word` equals `byte`.
constexpr bool hasByte(std::uint64_t word, unsigned char byte) {
    const std::uint64_t x = word ^ (kOnes * byte);
    return ((x - kOnes) & ~x & kHighBits) != 0;
}

bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Appends the UTF-8 form of `cp` at `out`; gives the number of bytes written.
std::size_t putUtf8(char32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}
}  // namespace

namespace {

enum class FileEncoding { Utf8, Utf16LE, Utf16BE };

// Told from the file's first two bytes, as the reader tells it.
FileEncoding encodingOf(LogBytes& bytes) {
    char start[2] = {};
    const std::size_t got = bytes.read(start, 2);
    const std::string_view mark(start, got);
    if (mark == "\xFF\xFE") return FileEncoding::Utf16LE;
    if (mark == "\xFE\xFF") return FileEncoding::Utf16BE;
    return FileEncoding::Utf8;
}

platform::FileHandle openOrThrow(const std::string& path) {
    std::FILE* file = platform::openForReading(path);
    if (!file) throw FileError(fmt::format("{}: cannot open: {}", path, std::strerror(errno)));
    return platform::FileHandle(file);
}

LogBytes openLogOrThrow(const std::string& path, const LogAccess& access) {
    auto opened = openLog(path, access);
    if (!opened) throw FileError(fmt::format("{}: cannot open: {}", path, std::strerror(ENOENT)));
    return LogBytes(std::move(opened->file), path);
}

// True when the file starts with a UTF-8 byte-order mark.
bool startsWithUtf8Mark(LogBytes& bytes) {
    bytes.seek(0);
    char start[3] = {};
    return bytes.read(start, 3) == 3 && std::string_view(start, 3) == kUtf8Bom;
}

}  // namespace

std::optional<platform::OpenedLog> openLog(const std::string& path, const LogAccess& access) {
    static const platform::ProtectedFiles kNothingProtected;
    auto opened = platform::openLogFile(
        path, access.protectedFiles ? *access.protectedFiles : kNothingProtected);
    if (!opened) {
        const auto& refusal = opened.error();
        if (refusal.absent && !access.expected) return std::nullopt;
        if (refusal.absent)
            throw FileError(fmt::format(
                "{}: die Datei ist verschwunden, seit der Import in den Logordner geschaut hat",
                path));
        throw FileError(fmt::format("{}: {}", path, refusal.reason));
    }
    if (access.expected && opened->identity != *access.expected)
        throw FileError(fmt::format(
            "{}: die Datei wurde durch eine andere ersetzt, seit der Import in den Logordner "
            "geschaut hat",
            path));
    return std::move(opened).value();
}

std::uint64_t endOfLastCompleteLine(const std::string& path, std::uint64_t from, std::uint64_t size,
                                    const LogAccess& access) {
    LogBytes bytes = openLogOrThrow(path, access);
    const FileEncoding encoding = encodingOf(bytes);
    // A UTF-16 line end is a whole unit, LF or CR, behind the two bytes of the byte-order mark.
    const std::uint64_t unit = encoding == FileEncoding::Utf8 ? 1 : 2;
    const auto isLineEnd = [&](const char* at) {
        if (encoding == FileEncoding::Utf8) return *at == '\n' || *at == '\r';
        const char low = encoding == FileEncoding::Utf16LE ? at[0] : at[1];
        const char high = encoding == FileEncoding::Utf16LE ? at[1] : at[0];
        return high == 0 && (low == '\n' || low == '\r');
    };
    // The units lie at even offsets, behind the byte-order mark's two bytes; a part that starts
    // at an odd offset starts in the second half of a unit, which is searched whole.
    std::uint64_t first = from;
    if (unit == 2) {
        if (size < 2) return from;  // the byte-order mark came after `size` was taken
        from = std::max<std::uint64_t>(from, 2);
        first = from - from % 2;
        size -= size % 2;  // half a unit is no line end
    } else if (from == 0 && size >= kUtf8Bom.size() && startsWithUtf8Mark(bytes)) {
        from = first = kUtf8Bom.size();  // the file's mark is no line, as in UTF-16
    }
    std::vector<char> block(64 << 10);
    std::uint64_t end = size;  // the search goes back from here, a whole number of units
    while (end > first) {
        const std::uint64_t start = end - std::min<std::uint64_t>(end - first, block.size());
        bytes.seek(start);
        const std::size_t length = static_cast<std::size_t>(end - start);
        if (bytes.read(block.data(), length) != length)
            throw FileError(fmt::format("{}: read error: file shrank", path));
        for (std::size_t at = length; at >= unit; at -= unit)
            if (isLineEnd(block.data() + at - unit)) return start + at;
        end = start;
    }
    return from;
}

PartStart partStartAt(const std::string& path, std::uint64_t end, const LogAccess& access) {
    LogBytes bytes = openLogOrThrow(path, access);
    const FileEncoding encoding = encodingOf(bytes);
    const std::uint64_t unit = encoding == FileEncoding::Utf8 ? 1 : 2;
    if (end < (unit == 2 ? 4 : 1)) return PartStart::LineStart;  // no unit behind the mark
    if (unit == 1 && end == kUtf8Bom.size() && startsWithUtf8Mark(bytes))
        return PartStart::LineStart;
    // Half a unit was given as U+FFFD, at the end of a line without its line end.
    if (unit == 2 && end % 2 != 0) return PartStart::InsideLine;
    char last[2] = {};
    bytes.seek(end - unit);
    if (bytes.read(last, unit) != unit)
        throw FileError(fmt::format("{}: read error: file shrank", path));
    char low = last[0];
    if (encoding != FileEncoding::Utf8) {
        const char high = encoding == FileEncoding::Utf16LE ? last[1] : last[0];
        low = encoding == FileEncoding::Utf16LE ? last[0] : last[1];
        if (high != 0) return PartStart::InsideLine;
    }
    if (low == '\r') return PartStart::AfterCr;
    return low == '\n' ? PartStart::LineStart : PartStart::InsideLine;
}

LineReader::LineReader(const std::string& path, const ReadSpan& span)
    : LineReader(platform::OpenedLog{openOrThrow(path), {}, 0, 0}, path, span) {}

LineReader::LineReader(platform::OpenedLog opened, const std::string& path, const ReadSpan& span)
    : m_path(path),
      m_bytes(std::move(opened.file), path),
      m_buffer(kBufferSize),
      m_blockSize(kFirstBlockSize),
      m_skipLf(span.start == PartStart::AfterCr),
      m_skipLineEnd(span.start == PartStart::InsideLine),
      m_fromFileStart(span.from == 0),
      m_lineNumber(span.linesBefore),
      m_unread(span.to ? *span.to - std::min(span.from, *span.to)
                       : std::numeric_limits<std::uint64_t>::max()) {
    if (span.from > 0) {
        // The byte-order mark at the file's start tells how the part is encoded.
        const FileEncoding encoding = encodingOf(m_bytes);
        m_atStart = false;
        if (encoding == FileEncoding::Utf8) {
            m_bytes.seek(span.from);
            return;
        }
        m_encoding = encoding == FileEncoding::Utf16LE ? Encoding::Utf16LE : Encoding::Utf16BE;
        m_buffer.resize(kDecodedSize);
        // A part behind half a unit decodes from that unit's start: read on from the second
        // half, the text would be each character's bytes mixed with the next one's. The first
        // half was read (and hashed) with the part before.
        const bool inUnit = span.from > 2 && span.from % 2 != 0 && m_unread > 0;
        m_bytes.seek(span.from - (inUnit ? 1 : 0));
        if (inUnit) {
            m_raw.resize(1);
            if (m_bytes.read(m_raw.data(), 1) != 1)
                throw FileError(fmt::format("{}: read error: file shrank", path));
        }
    }
}

LineReader::~LineReader() = default;

std::size_t LineReader::readBlock(char* into, std::size_t size) {
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_unread));
    const std::size_t got = size == 0 ? 0 : m_bytes.read(into, size);
    m_unread -= got;
    if (m_digest) m_digest->update(into, got);
    return got;
}

bool LineReader::fill() {
    m_pos = 0;
    m_end = 0;
    if (m_encoding == Encoding::Utf8) {
        m_end = readBlock(m_buffer.data(), m_blockSize);
        m_blockSize = std::min(2 * m_blockSize, kBufferSize);
        if (m_atStart) {
            m_atStart = false;
            // The UTF-16 byte-order mark decides the encoding of the whole file; the bytes read
            // behind it are the first to decode.
            const std::string_view start(m_buffer.data(), std::min<std::size_t>(m_end, 2));
            if (start == "\xFF\xFE" || start == "\xFE\xFF") {
                m_encoding = start == "\xFF\xFE" ? Encoding::Utf16LE : Encoding::Utf16BE;
                m_raw.assign(m_buffer.begin() + 2, m_buffer.begin() + static_cast<long>(m_end));
                m_buffer.resize(kDecodedSize);
                m_end = 0;
            }
        }
        if (m_encoding == Encoding::Utf8) {
            m_atEnd = m_end == 0;
            return !m_atEnd;
        }
    }
    while (m_end == 0) {
        if (!m_rawAtEnd) {
            const std::size_t held = m_raw.size();  // a unit or pair split by the last block
            m_raw.resize(kBufferSize);
            const std::size_t got = readBlock(m_raw.data() + held, kBufferSize - held);
            m_raw.resize(held + got);
            m_rawAtEnd = got == 0;
        }
        if (m_rawAtEnd && m_raw.empty()) {
            m_atEnd = true;
            return false;
        }
        m_end = decodeUtf16();
    }
    return true;
}

// Decodes the whole units of m_raw into m_buffer and keeps in m_raw what the next block
// completes: an odd byte, or a high surrogate whose low half is still to come. A surrogate
// without its other half, or an odd byte at the end of the file, gives U+FFFD.
std::size_t LineReader::decodeUtf16() {
    const auto* in = reinterpret_cast<const unsigned char*>(m_raw.data());
    const std::size_t size = m_raw.size();
    const bool littleEndian = m_encoding == Encoding::Utf16LE;
    const auto unitAt = [&](std::size_t at) -> char32_t {
        return littleEndian ? char32_t(in[at] | in[at + 1] << 8)
                            : char32_t(in[at] << 8 | in[at + 1]);
    };
    char* out = m_buffer.data();
    std::size_t written = 0;
    std::size_t i = 0;
    while (size - i >= 2) {
        char32_t unit = unitAt(i);
        std::size_t used = 2;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (size - i < 4 && !m_rawAtEnd) break;
            const char32_t low = size - i >= 4 ? unitAt(i + 2) : 0;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                used = 4;
            } else {
                unit = 0xFFFD;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            unit = 0xFFFD;
        }
        written += putUtf8(unit, out + written);
        i += used;
    }
    if (m_rawAtEnd && size - i == 1) {
        written += putUtf8(0xFFFD, out + written);
        i = size;
    }
    m_raw.erase(m_raw.begin(), m_raw.begin() + static_cast<long>(i));
    return written;
}

void LineReader::keep(std::string_view piece) {
    if (m_partialLength == 0) m_partial.reserve(kHeldBytes);
    m_partialLength += piece.size();
    if (m_partial.size() < kHeldBytes)
        m_partial.append(piece.substr(0, kHeldBytes - m_partial.size()));
}

// `text` is the line as read, or the start of it that was held; `length` its whole length.
// `plain` says that it is ASCII without NUL, which is stored as it is.
std::string_view LineReader::finish(std::string_view text, std::uint64_t length, bool plain) {
    ++m_lineNumber;
    if (text.starts_with(kUtf8Bom)) {
        text.remove_prefix(kUtf8Bom.size());
        length -= kUtf8Bom.size();
    }
    m_tooLong = length > kMaxLineBytes;
    if (!m_tooLong) {
        if (plain) return text;
        // The cap holds for the stored form, which may be three times the bytes read
        // (Windows-1252 and NUL each become up to three bytes of UTF-8).
        const std::string_view stored = storedText(text, m_decoded);
        if (stored.size() <= kMaxLineBytes) return stored;
        m_tooLong = true;
        return firstBytes(stored, kMaxLineBytes);
    }
    // The encoding is told from the first kMaxLineBytes, taken back to the start of a UTF-8
    // character that straddles the cut; Windows-1252 has one byte per character, cut anywhere.
    std::size_t cut = kMaxLineBytes;
    for (int back = 0; back < 3 && cut > 0 && isContinuation(text[cut]); ++back) --cut;
    std::string_view head = text.substr(0, cut);
    if (!isValidUtf8(head)) head = text.substr(0, kMaxLineBytes);
    // Rebuilt, the text may have grown (NUL as U+FFFD, Windows-1252 as UTF-8): cut it again.
    return firstBytes(storedText(head, m_decoded), kMaxLineBytes);
}

bool LineReader::next(std::string_view& line) {
    if (m_partialGiven) {
        m_partial.clear();
        m_partialLength = 0;
        m_partialGiven = false;
    }
    for (;;) {
        if (m_pos == m_end) {
            if (m_atEnd || !fill()) {
                if (m_partialLength == 0) return false;
                m_partialGiven = true;  // the last line, without a line end
                // A file that is only a UTF-8 byte-order mark holds no line, as a UTF-16 file
                // that is only its mark holds none; and a part that ends behind the mark can
                // be followed by one that starts a line.
                if (m_fromFileStart && m_lineNumber == 0 && m_partial == kUtf8Bom) return false;
                line = finish(m_partial, m_partialLength, false);
                return true;
            }
            continue;
        }
        if (m_skipLineEnd) {
            m_skipLineEnd = false;
            const char first = m_buffer[m_pos];
            if (first == '\n' || first == '\r') {
                ++m_pos;
                m_skipLf = first == '\r';
                continue;
            }
        }
        if (m_skipLf) {
            m_skipLf = false;
            if (m_buffer[m_pos] == '\n') {
                ++m_pos;
                continue;
            }
        }
        const char* begin = m_buffer.data() + m_pos;
        const char* end = m_buffer.data() + m_end;
        const char* p = begin;
        // One pass finds the line end and whether the line is plain ASCII without NUL, which
        // is stored as it is. A byte of `unusual` has its high bit set for each byte beyond
        // ASCII and above each NUL.
        std::uint64_t unusual = 0;
        // Eight bytes at a time while none of them is a CR or an LF.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (hasByte(word, '\n') || hasByte(word, '\r')) break;
            unusual |= word | ((word - kOnes) & ~word);
            p += 8;
        }
        while (p != end && *p != '\n' && *p != '\r') {
            const auto c = static_cast<unsigned char>(*p++);
            unusual |= c == 0 ? 0x80 : c;
        }
        const std::string_view piece(begin, static_cast<std::size_t>(p - begin));
        if (p == end) {  // the line goes on in the next block
            keep(piece);
            m_pos = m_end;
            continue;
        }
        m_pos = static_cast<std::size_t>(p - m_buffer.data()) + 1;
        if (*p == '\r') m_skipLf = true;
        if (m_partialLength == 0) {
            line = finish(piece, piece.size(), (unusual & kHighBits) == 0);
        } else {
            keep(piece);
            m_partialGiven = true;
            line = finish(m_partial, m_partialLength, false);
        }
        return true;
    }
}

}  // namespace vqrlog
