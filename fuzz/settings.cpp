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

void checkValue(const std::string& value, std::string_view file) {
    FUZZ_CHECK(fuzz::characters(value) <= 255, "a value is cut to 255 characters");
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
