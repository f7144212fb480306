#include "importers/line_reader.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/text.h"

namespace vqrlog {

namespace {
constexpr std::size_t kBufferSize = 1 << 20;

// True when one of the eight bytes of `word` equals `byte`.
constexpr bool hasByte(std::uint64_t word, unsigned char byte) {
    const std::uint64_t x = word ^ (0x0101010101010101ULL * byte);
    return ((x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL) != 0;
}
}  // namespace

LineReader::LineReader(const std::string& path) : m_path(path), m_buffer(kBufferSize) {
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file) throw FileError(fmt::format("{}: cannot open: {}", path, std::strerror(errno)));
    std::setvbuf(m_file, nullptr, _IONBF, 0);  // we read in large blocks ourselves
}

LineReader::~LineReader() {
    if (m_file) std::fclose(m_file);
}

bool LineReader::fill() {
    m_pos = 0;
    m_end = std::fread(m_buffer.data(), 1, m_buffer.size(), m_file);
    if (m_end == 0) {
        if (std::ferror(m_file))
            throw FileError(fmt::format("{}: read error: {}", m_path, std::strerror(errno)));
        m_atEnd = true;
        return false;
    }
    if (m_atStart) {
        m_atStart = false;
        if (m_end >= 3 && std::memcmp(m_buffer.data(), "\xEF\xBB\xBF", 3) == 0) m_pos = 3;
    }
    return true;
}

std::string_view LineReader::decoded(std::string_view raw, bool ascii) {
    ++m_lineNumber;
    if (ascii || isValidUtf8(raw)) return raw;
    m_decoded.clear();
    appendWindows1252AsUtf8(raw, m_decoded);
    return m_decoded;
}

bool LineReader::next(std::string_view& line) {
    if (m_partialGiven) {
        m_partial.clear();
        m_partialGiven = false;
    }
    for (;;) {
        if (m_pos == m_end) {
            if (m_atEnd || !fill()) {
                if (m_partial.empty()) return false;
                m_partialGiven = true;  // the last line, without a line end
                line = decoded(m_partial, false);
                return true;
            }
            continue;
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
        // One pass finds the line end and whether the line is plain ASCII, which needs no
        // further look at its encoding.
        std::uint64_t high = 0;
        // Eight bytes at a time while none of them is a CR or an LF.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (hasByte(word, '\n') || hasByte(word, '\r')) break;
            high |= word;
            p += 8;
        }
        while (p != end && *p != '\n' && *p != '\r') high |= static_cast<unsigned char>(*p++);
        const std::string_view piece(begin, static_cast<std::size_t>(p - begin));
        if (p == end) {
            m_partial.append(piece);
            m_pos = m_end;
            continue;
        }
        m_pos = static_cast<std::size_t>(p - m_buffer.data()) + 1;
        if (*p == '\r') m_skipLf = true;
        if (m_partial.empty()) {
            line = decoded(piece, (high & 0x8080808080808080ULL) == 0);
        } else {
            m_partial.append(piece);
            m_partialGiven = true;
            line = decoded(m_partial, false);
        }
        return true;
    }
}

}  // namespace vqrlog
