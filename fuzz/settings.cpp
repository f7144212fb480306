// The settings file on any bytes: each value is one the file holds (trimmed, unquoted), cut
// to 255 characters, and whatever the file, reading it ends.

#include "app/settings.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"

using namespace vqrlog;

namespace {

std::size_t characters(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

void checkValue(const std::string& value, std::string_view file) {
    FUZZ_CHECK(characters(value) <= 255, "a value is cut to 255 characters");
    FUZZ_CHECK(value.find('\n') == std::string::npos, "a value is one line's");
    FUZZ_CHECK(file.find(value) != std::string_view::npos, "a value is a part of the file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ScratchFile scratch;
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    const auto settings = readSettings(scratch.write(file));
    checkValue(settings.accessDB, file);
    checkValue(settings.logpath, file);
    return 0;
}
