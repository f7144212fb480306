/*
 * Turns a SHA-256 checkpoint into one line of text and reads it back, refusing text whose layout
 * or byte count does not fit.
 */
#include <fmt/format.h>

#include <charconv>

#include "base/sha256.h"

namespace vqrlog {

std::string toText(const Sha256Checkpoint& checkpoint) {
    std::string text;
    // Padding keeps each word at a fixed offset, which the reader relies on: 0x1a becomes
    // 0000001a.
    for (const std::uint32_t word : checkpoint.words) text += fmt::format("{:08x}", word);
    return fmt::format("{}:{}", text, checkpoint.size);
}

std::optional<Sha256Checkpoint> checkpointFromText(std::string_view text) {
    constexpr std::size_t kWordsText = 64;
    if (text.size() < kWordsText + 2 || text[kWordsText] != ':') return std::nullopt;
    Sha256Checkpoint checkpoint;
    for (std::size_t i = 0; i < checkpoint.words.size(); ++i) {
        const char* from = text.data() + 8 * i;
        const auto [end, error] = std::from_chars(from, from + 8, checkpoint.words[i], 16);
        // A group that stops early, such as 12g45678, leaves `end` short of its eighth digit.
        if (error != std::errc() || end != from + 8) return std::nullopt;
    }
    const char* from = text.data() + kWordsText + 1;
    const char* to = text.data() + text.size();
    const auto [end, error] = std::from_chars(from, to, checkpoint.size);
    // The words describe whole blocks only: 128 passes, 100 does not.
    if (error != std::errc() || end != to || checkpoint.size % 64 != 0) return std::nullopt;
    return checkpoint;
}

}  // namespace vqrlog
