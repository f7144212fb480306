#pragma once
// The settings file: section [VQRLOG] with the database (AccessDB) and the log folder
// (Logpath). Read once at start; never written.

#include <filesystem>
#include <string>

namespace vqrlog {

inline constexpr const char* kSettingsFile = "./vqrlog.ini";

struct Settings {
    std::string accessDB;  // empty when the file, section or key is missing
    std::string logpath;
};

// Section and key names match without regard to case; values come trimmed and cut to 255
// characters; of a key given twice the first counts.
Settings readSettings(const std::filesystem::path& file = kSettingsFile);

}  // namespace vqrlog
