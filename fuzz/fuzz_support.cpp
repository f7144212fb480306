/*
 * Turns raw fuzzer bytes into values, scratch files and log files, and ends the process when a
 * check fails. Reads consume the input from the front, so the order of calls decides which byte
 * means what.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace vqrlog::fuzz {

void checkFailed(const char* condition, std::string_view what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: fuzz check failed: %.*s (%s)\n", file, line,
                 static_cast<int>(what.size()), what.data(), condition);
    std::abort();
}

std::uint8_t Input::byte() {
    if (m_rest.empty()) return 0;
    const auto value = static_cast<std::uint8_t>(m_rest.front());
    m_rest.remove_prefix(1);
    return value;
}

std::uint16_t Input::twoBytes() {
    // The high byte is read in its own statement because `|` doesn't fix the order of its
    // operands. Bytes 1, 2 give 258; a lone last byte 1 gives 256.
    const std::uint16_t high = byte();
    return static_cast<std::uint16_t>(high << 8 | byte());
}

std::string_view Input::text(std::size_t maxBytes) {
    const std::size_t wanted = std::min<std::size_t>(byte(), maxBytes);
    const auto taken = m_rest.substr(0, wanted);
    // Fewer bytes than `wanted` may be left, so the view shrinks by what substr really took.
    m_rest.remove_prefix(taken.size());
    return taken;
}

std::string_view Input::rest() {
    const auto taken = m_rest;
    m_rest = {};
    return taken;
}

ScratchFile::ScratchFile() {
    // mkstemp creates the file and overwrites the X's in place, so it needs this writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "vqrlog-fuzz.XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("cannot make a scratch file in " + pattern);
    ::close(fd);
    m_path = pattern;
}

ScratchFile::~ScratchFile() {
    std::remove(m_path.c_str());
}

const std::string& ScratchFile::write(std::string_view bytes) {
    std::FILE* file = std::fopen(m_path.c_str(), "wb");
    // fclose is checked too, since buffered bytes may fail to reach the disk only then.
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0)
        checkFailed("write", "the scratch file can't be written", __FILE__, __LINE__);
    return m_path;
}

LogFile logFileFrom(Input& input) {
    LogFile file;
    file.flags = input.byte();
    std::size_t runBytes = 0;
    char runByte = 0;
    std::size_t runAt = 0;
    if (file.flags & 1) {
        runBytes = std::size_t{input.twoBytes()} * 32;
        runByte = static_cast<char>(input.byte());
        runAt = input.twoBytes();
    }
    const auto text = input.rest();
    // The extra 1 lets the run land after the last byte: with 10 bytes of text, 10 stays 10 and 25
    // becomes 3.
    runAt = text.empty() ? 0 : runAt % (text.size() + 1);
    file.bytes.reserve(text.size() + runBytes);
    file.bytes.append(text.substr(0, runAt));
    file.bytes.append(runBytes, runByte);
    file.bytes.append(text.substr(runAt));
    return file;
}

}  // namespace vqrlog::fuzz
