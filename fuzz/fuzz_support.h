#pragma once
// What the fuzz targets share: checks that end the run with a message (libFuzzer keeps the
// input that tripped one, and the replay test fails), a reader of typed values from the
// fuzzer's bytes, a scratch file for the targets that read files, and the log file a target
// builds from its input.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Ends the process with `what` and where, when `condition` is false: an invariant broken.
#define FUZZ_CHECK(condition, what)                                                          \
    do {                                                                                     \
        if (!(condition)) ::vqrlog::fuzz::checkFailed(#condition, what, __FILE__, __LINE__); \
    } while (false)

namespace vqrlog::fuzz {

[[noreturn]] void checkFailed(const char* condition, std::string_view what, const char* file,
                              int line);

// Takes values from the front of the fuzzer's bytes; once they are used up, every value is
// 0 or empty, so that any input is a valid one.
class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size)
        : m_rest(reinterpret_cast<const char*>(data), size) {}

    std::uint8_t byte();
    std::uint16_t twoBytes();
    // A text of up to `maxBytes` bytes: its length comes first, in one byte.
    std::string_view text(std::size_t maxBytes = 255);
    // Everything not taken yet.
    std::string_view rest();
    bool empty() const { return m_rest.empty(); }

  private:
    std::string_view m_rest;  // the bytes not taken yet
};

// A file of this process's own, rewritten for each input: for the targets that read a path.
class ScratchFile {
  public:
    ScratchFile();
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Replaces the file's bytes with `bytes`; gives its path.
    const std::string& write(std::string_view bytes);
    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
};

// A log file from the fuzzer's bytes: one byte of flags first. With its lowest bit set, the
// next five bytes ask for a run of one byte (its length in units of 32 bytes, up to 2 MiB;
// the byte; where it goes among the rest), so that lines past the 1 MiB cap and past the reader's
// blocks come from inputs of a few bytes. The flags' other bits are left to the target.
struct LogFile {
    std::uint8_t flags = 0;
    std::string bytes;
};
LogFile logFileFrom(Input& input);

// The characters of UTF-8 `text`: the bytes that continue none.
inline std::size_t characters(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace vqrlog::fuzz
