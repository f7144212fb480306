#pragma once
// The log folder as a run sees it: which entry answers each name the run offers. Names are
// matched without regard to case (a folder copied from the proxy's machine may hold
// pa980315.log for PA980315.LOG). Folders and hidden files count as absent; any other entry
// that carries an offered name must be a regular file the run can and may read
// (platform::openLogFile), or the run must not go on: a month imported without one of its
// files would be taken for complete.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/files.h"

namespace vqrlog {

// The file that answered a name when the run looked.
struct SeenLog {
    platform::FileIdentity identity;
    std::uint64_t size = 0;
    std::time_t modified = 0;  // the system's time
};

struct ResolvedName {
    std::string path;             // the folder and the name of the file, or the name as offered
    std::optional<SeenLog> seen;  // none when no file answers the name
};

class LogFolder {
  public:
    // Lists `folder`, which ends in the folder separator; no log may be one of
    // `protectedFiles`. Throws filesystem_error when it cannot be listed.
    explicit LogFolder(const std::string& folder, platform::ProtectedFiles protectedFiles = {});

    // True when the folder holds an ordinary file: a regular file that is not hidden.
    bool holdsOrdinaryFile() const { return m_ordinaryFiles > 0; }

    // The path to offer for `name`: the folder and the name of the one file that matches it,
    // or the name as given when nothing does. Fails, with the message for the user, when
    // more than one entry matches or the one that matches is no file the run can or may
    // read. Never opens anything but a regular file (a FIFO would block the run).
    Result<ResolvedName> resolve(const std::string& name) const;

    // The names, without ".gz" and in lower case, of the files logrotate rotated away from
    // the log `name` that the folder holds (base/rotated_log_names.h), oldest first; a file
    // there both plain and compressed is named once. resolve() answers each, in either form.
    std::vector<std::string> rotatedNames(const std::string& name) const;

  private:
    std::string m_folder;
    platform::ProtectedFiles m_protectedFiles;
    // The entries that may answer a name (no folders, no hidden files), by lower-case name.
    std::map<std::string, std::vector<std::string>> m_candidates;
    int m_ordinaryFiles = 0;
};

}  // namespace vqrlog
