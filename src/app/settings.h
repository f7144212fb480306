#pragma once
// The settings file: section [VQRLOG] with the database (AccessDB), the log folder (Logpath),
// how long a month is kept (KeepMonths) and the folder of the pages kept current (ReportDir).
// Read once at start; never written.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"

namespace vqrlog {

inline constexpr const char* kSettingsFile = "./vqrlog.ini";

// Two values of at most 255 characters and some comments: anything larger is no settings file.
inline constexpr std::size_t kMaxSettingsFileBytes = 1024 * 1024;

struct Settings {
    std::string accessDB;  // empty when the file, section or key is missing
    std::string logpath;
    std::string keepMonths;  // as written; monthsKept reads it
    std::string reportDir;   // the folder the scheduled run keeps the pages in; empty: none

    // The report's pages (report/page_settings.h reads them), as written and never cut: a list
    // of patterns cut at 255 characters would lose some unseen.
    std::string topRows = {};       // TopRows
    std::string excludeUsers = {};  // ExcludeUsers
    std::string excludeHosts = {};  // ExcludeHosts
    std::string excludeSites = {};  // ExcludeSites
    std::string aliasFile = {};     // AliasFile; a relative path as Logpath's
    std::string pseudonyms = {};    // Pseudonyms
    std::string pseudonymKey = {};  // PseudonymKey; a relative path as Logpath's
};

// The most months KeepMonths takes: a hundred years, more than the import has years to take.
inline constexpr int kMostMonthsKept = 1200;

// Section and key names match without regard to case; values come trimmed and cut to 255
// characters; of a key given twice the first counts. A relative path in AccessDB, Logpath or
// ReportDir names a place beside the file, not in the folder the program was started in (a
// scheduled run starts in "/"): it comes joined to the file's folder, except for a file named
// without a folder or in "." such as kSettingsFile, whose folder is the working folder anyway, and
// whose values come as written. A server location in AccessDB comes as written.
//
// A missing file gives empty values. A file that is there but is no regular file (a FIFO, a
// device, a folder), holds more than kMaxSettingsFileBytes or cannot be read is refused with
// the message for the user: it is never waited for nor read without end.
Result<Settings> readSettings(const std::filesystem::path& file = kSettingsFile);

// A settings file named on purpose (--config): as readSettings, except that a missing file is
// refused. Read as empty, it would send a program to a database and a log folder nobody chose.
Result<Settings> readChosenSettings(const std::filesystem::path& file);

// How many months a month stays in the database after it ended, as KeepMonths says; none (every
// month stays) when it is empty or missing, as it is by default. Anything but a whole number
// from 1 to kMostMonthsKept is refused with the message for the user, which names the value but
// not the file: a value read some other way would let go of months nobody meant to, or keep
// months that should go.
Result<std::optional<int>> monthsKept(const Settings& settings);

}  // namespace vqrlog
