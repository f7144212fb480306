#include "settings.h"

#include <ini.h>
#include <strings.h>

#include "importers/text.h"

namespace vqrlog {

namespace {

constexpr std::size_t kMaxValueChars = 255;

struct Found {
    Settings settings;
    bool haveAccessDB = false;
    bool haveLogpath = false;
};

int onEntry(void* user, const char* section, const char* key, const char* value) {
    auto& found = *static_cast<Found*>(user);
    if (strcasecmp(section, "VQRLOG") != 0) return 1;
    const auto keep = [&](bool& have, std::string& target) {
        if (have) return;
        have = true;
        target = std::string(firstChars(trimBlanks(value), kMaxValueChars));
    };
    if (strcasecmp(key, "AccessDB") == 0) keep(found.haveAccessDB, found.settings.gAccessDB);
    if (strcasecmp(key, "Logpath") == 0) keep(found.haveLogpath, found.settings.gLogpath);
    return 1;
}

}  // namespace

Settings readSettings(const std::filesystem::path& file) {
    Found found;
    // A missing or unreadable file gives empty values, as a missing key does; a malformed
    // line only stops nothing: the reader goes on and we keep what was found.
    ini_parse(file.c_str(), onEntry, &found);
    return found.settings;
}

}  // namespace vqrlog
