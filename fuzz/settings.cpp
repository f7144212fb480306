// The settings file on any bytes: each value is one the file holds (trimmed, unquoted), cut
// to 255 characters, a relative path joined to the file's folder; whatever the file, reading
// it ends, and only a file too large is refused.

#include "app/settings.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/paths.h"

using namespace vqrlog;

namespace {

void checkValue(std::string_view value, std::string_view file, std::string_view folder) {
    // A relative path comes joined to the folder: what follows it is the file's.
    if (value.starts_with(folder)) value.remove_prefix(folder.size());
    FUZZ_CHECK(fuzz::characters(value) <= 255, "a value is cut to 255 characters");
    FUZZ_CHECK(value.find('\n') == std::string::npos, "a value is one line's");
    FUZZ_CHECK(file.find(value) != std::string_view::npos, "a value is a part of the file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ScratchFile scratch;
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    const auto settings = readSettings(scratch.write(file));
    if (!settings) {
        FUZZ_CHECK(file.size() > kMaxSettingsFileBytes, "only a file too large is refused");
        return 0;
    }
    const auto path = platform::pathFromUtf8(scratch.path());
    const auto folder = platform::utf8FromPath(path.parent_path() / "");
    checkValue(settings->accessDB, file, folder);
    checkValue(settings->logpath, file, folder);
    return 0;
}
