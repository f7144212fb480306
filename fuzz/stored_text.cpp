// The stored-text rule and the character counts every parser cuts with: whatever the bytes,
// the stored form is UTF-8 without NUL, text already in that form is kept as it is, valid
// UTF-8 only loses its NULs, and cuts never split a character.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "fuzz_support.h"

using namespace vqrlog;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::size_t count = input.byte();
    const std::size_t start = input.byte();
    const std::size_t maxBytes = input.twoBytes() % 1024;
    const std::string_view text = input.rest();

    std::string scratch;
    const auto stored = storedText(text, scratch);
    FUZZ_CHECK(isStoredText(stored), "the stored form is UTF-8 without NUL");
    FUZZ_CHECK(isValidUtf8(stored), "the stored form is UTF-8");
    FUZZ_CHECK(stored.find('\0') == std::string_view::npos, "the stored form holds no NUL");
    if (isStoredText(text))
        FUZZ_CHECK(stored.data() == text.data(), "stored text is kept as it is");
    if (isValidUtf8(text)) {
        std::string replaced;
        for (const char c : text)
            replaced += c == '\0' ? std::string("\xEF\xBF\xBD") : std::string(1, c);
        FUZZ_CHECK(stored == replaced, "valid UTF-8 only loses its NULs");
    } else {
        FUZZ_CHECK(fuzz::characters(stored) == text.size(), "Windows-1252: one character per byte");
    }
    std::string again;
    FUZZ_CHECK(storedText(stored, again) == stored, "the stored form is its own stored form");

    // The cuts, on stored text as the parsers get it.
    const auto first = firstChars(stored, count);
    FUZZ_CHECK(stored.starts_with(first) && isValidUtf8(first), "firstChars is a whole start");
    FUZZ_CHECK(fuzz::characters(first) == std::min(count, fuzz::characters(stored)),
               "firstChars counts");
    const auto last = lastChars(stored, count);
    FUZZ_CHECK(stored.ends_with(last) && isValidUtf8(last), "lastChars is a whole end");
    FUZZ_CHECK(fuzz::characters(last) == std::min(count, fuzz::characters(stored)),
               "lastChars counts");
    const auto middle = midChars(stored, start, count);
    FUZZ_CHECK(isValidUtf8(middle) && stored.find(middle) != std::string_view::npos,
               "midChars is a whole part");
    const auto bytes = firstBytes(stored, maxBytes);
    FUZZ_CHECK(stored.starts_with(bytes) && isValidUtf8(bytes) && bytes.size() <= maxBytes,
               "firstBytes is a whole start within its bytes");
    FUZZ_CHECK(bytes.size() + 3 >= std::min(maxBytes, stored.size()),
               "firstBytes gives up at most one character");
    const auto trimmed = trimBlanks(stored);
    FUZZ_CHECK(!trimmed.starts_with(' ') && !trimmed.ends_with(' ') &&
                   stored.find(trimmed) != std::string_view::npos,
               "trimBlanks removes the outer blanks");
    return 0;
}
