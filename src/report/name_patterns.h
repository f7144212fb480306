#pragma once
// Names left out of the rankings: shell-like patterns ("backup", "svc-*", "10.0.0.?") matched
// against a name as the log holds it, before any alias or pseudonym. Written here rather than
// taken from fnmatch(), which the Windows build does not have and which treats "/" and "\"
// and a leading "." in ways meant for file names.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vqrlog::report {

// True when `pattern` matches the whole of `name`: "*" stands for any run of characters (none
// too), "?" for one character (a UTF-8 sequence counts as one), every other character for
// itself, A-Z and a-z alike. There are no brackets and no escapes: no name has to hold a "*".
bool matchesPattern(std::string_view pattern, std::string_view name);

// A list of patterns, as a setting or an option gives them: separated by ",", blanks around
// each ignored.
class NamePatterns {
  public:
    NamePatterns() = default;

    // The patterns in `text`; an empty text gives none. A list with an empty pattern in it
    // ("a,,b", a trailing ",") is refused with the reason, in German: a slip that would
    // otherwise pass unnoticed.
    static Result<NamePatterns> parse(std::string_view text);

    // True when any pattern matches `name`. Never for the empty name, which stands for rows
    // without a name (requests without a user), not for a name someone can have meant.
    bool matches(std::string_view name) const;

    bool empty() const { return m_patterns.empty(); }
    const std::vector<std::string>& patterns() const { return m_patterns; }

  private:
    std::vector<std::string> m_patterns;
};

}  // namespace vqrlog::report
