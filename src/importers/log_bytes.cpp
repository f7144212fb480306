#include "importers/log_bytes.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/ascii_case.h"

namespace vqrlog {

namespace {
constexpr std::string_view kGzipSuffix = ".gz";
// zlib's input buffer: large enough that a plain read's block needs few system calls.
constexpr unsigned kGzipBuffer = 256 << 10;
}  // namespace

struct LogBytes::Gzip {
    gzFile file = nullptr;
    ~Gzip() {
        if (file) gzclose_r(file);
    }
};

bool isCompressedLog(std::string_view path) {
    return path.size() > kGzipSuffix.size() &&
           equalsIgnoringCase(path.substr(path.size() - kGzipSuffix.size()), kGzipSuffix);
}

std::string uncompressedPath(std::string_view path) {
    if (isCompressedLog(path)) path.remove_suffix(kGzipSuffix.size());
    return std::string(path);
}

LogBytes::LogBytes(platform::FileHandle file, const std::string& path)
    : m_path(path), m_file(std::move(file)) {
    if (!isCompressedLog(path)) {
        std::setvbuf(m_file.get(), nullptr, _IONBF, 0);  // read in large blocks by the caller
        return;
    }
    // zlib reads the very file the safety checks were made on, through a descriptor of its own.
    const int descriptor = platform::duplicateDescriptor(m_file.get());
    if (descriptor < 0)
        throw FileError(fmt::format("{}: cannot open: {}", path, std::strerror(errno)));
    m_gzip = std::make_unique<Gzip>();
    m_gzip->file = gzdopen(descriptor, "rb");
    if (!m_gzip->file) throw FileError(fmt::format("{}: cannot open: out of memory", path));
    gzbuffer(m_gzip->file, kGzipBuffer);
    // Else zlib would hand a file that is no gzip file on as it is, and rows would be stored
    // from whatever it holds.
    if (gzdirect(m_gzip->file) == 1)
        throw FileError(fmt::format("{}: ist keine mit gzip komprimierte Datei", path));
}

LogBytes::~LogBytes() = default;

void LogBytes::throwIfBroken() {
    int code = Z_OK;
    const char* message = gzerror(m_gzip->file, &code);
    if (code == Z_OK || code == Z_STREAM_END) return;
    if (code == Z_ERRNO)
        throw FileError(fmt::format("{}: read error: {}", m_path, std::strerror(errno)));
    if (code == Z_BUF_ERROR)
        throw FileError(fmt::format(
            "{}: die komprimierte Datei ist abgeschnitten (unvollständig geschrieben?)", m_path));
    throw FileError(fmt::format("{}: die komprimierte Datei ist beschädigt: {}", m_path, message));
}

std::size_t LogBytes::read(char* into, std::size_t size) {
    if (!m_gzip) {
        const std::size_t got = std::fread(into, 1, size, m_file.get());
        if (got < size && std::ferror(m_file.get()))
            throw FileError(fmt::format("{}: read error: {}", m_path, std::strerror(errno)));
        return got;
    }
    std::size_t total = 0;
    while (total < size) {
        // gzread takes an unsigned count: a request beyond it is made in pieces.
        const auto want = static_cast<unsigned>(std::min<std::size_t>(size - total, 1u << 30));
        const int got = gzread(m_gzip->file, into + total, want);
        if (got <= 0) {
            throwIfBroken();
            break;
        }
        total += static_cast<std::size_t>(got);
    }
    return total;
}

void LogBytes::seek(std::uint64_t offset) {
    if (!m_gzip) {
        if (!platform::seekTo(m_file.get(), offset))
            throw FileError(fmt::format("{}: cannot seek: {}", m_path, std::strerror(errno)));
        return;
    }
    // Through the decompressed bytes from the start, as zlib's own seek in a file read would
    // go: its 64-bit offsets (gzseek64) are missing from some builds of it, MinGW's among them.
    if (gzrewind(m_gzip->file) != 0) throwIfBroken();
    std::vector<char> skipped(1 << 20);
    for (std::uint64_t left = offset; left > 0;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, skipped.size()));
        const std::size_t got = read(skipped.data(), want);
        if (got == 0)
            throw FileError(
                fmt::format("{}: cannot seek: the file ends before byte {}", m_path, offset));
        left -= got;
    }
}

std::uint64_t decompressedSize(LogBytes& bytes) {
    std::vector<char> block(1 << 20);
    std::uint64_t size = 0;
    while (const std::size_t got = bytes.read(block.data(), block.size())) size += got;
    return size;
}

}  // namespace vqrlog
