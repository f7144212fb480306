#pragma once
// The alias file: a display name and a group for a login or a client host, kept by the
// administrator. A line is
//
//     name<TAB>display name<TAB>group
//
// the name as the log holds it (compared byte for byte), the display name or the group empty
// when only the other is wanted, the group and its tab left out when there is none. Empty
// lines and lines starting with "#" are skipped; a line end may be CR LF; UTF-8.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vqrlog::report {

// Anything larger is no alias file but a file named by mistake.
inline constexpr std::size_t kMostAliasFileBytes = 16 * 1024 * 1024;

struct Alias {
    std::string display;  // empty: the name is shown as it is
    std::string group;    // empty: in no group
};

class Aliases {
  public:
    Aliases() = default;

    // The entries of `content`, read from the file `shown` (for messages). A line without a
    // tab, with more than three fields, with an empty name, with neither a display name nor a
    // group, or with a name given before is refused with the file and the line, in German:
    // a line read some other way would put a person into the wrong group.
    static Result<Aliases> parse(std::string_view content, std::string_view shown);

    // The name's entry, or null.
    const Alias* find(std::string_view name) const;

    // Every group named, in byte order.
    std::vector<std::string> groups() const;

    bool empty() const { return m_entries.empty(); }

  private:
    std::map<std::string, Alias, std::less<>> m_entries;
};

// The alias file `file`; refused as Aliases::parse says, or when it cannot be read.
Result<Aliases> readAliasFile(const std::string& file);

}  // namespace vqrlog::report
