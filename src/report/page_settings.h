#pragma once
// What the administrator sets for the pages: how many rows a ranking shows, which users, hosts
// and sites the rankings leave out, the alias file with display names and groups, and whether
// users and hosts appear under pseudonyms. Each comes from the settings file and from an option
// of the same meaning, the option winning; the defaults give the pages as they always were.

#include <cstddef>
#include <optional>
#include <string>

#include "base/result.h"
#include "report/aliases.h"
#include "report/name_patterns.h"
#include "report/pseudonyms.h"

namespace vqrlog::report {

inline constexpr std::size_t kDefaultTopRows = 20;
// More rows than a person reads; a ranking of thousands would only make the page heavy.
inline constexpr std::size_t kMostTopRows = 1000;

struct PageSettings {
    std::size_t topRows = kDefaultTopRows;  // rows of each ranking
    NamePatterns excludedUsers;             // left out of every ranking of users
    NamePatterns excludedHosts;             // ... of client hosts
    NamePatterns excludedSites;             // ... of sites, and of their domains
    Aliases aliases;                        // display names and groups
    std::optional<Pseudonyms> pseudonyms;   // on: every user and host under its pseudonym
};

// The settings as texts, each as the settings file or, when given, its option has it; a file
// named relative to the settings file comes joined to its folder.
struct PageSettingTexts {
    std::string topRows;       // TopRows, --top-rows
    std::string excludeUsers;  // ExcludeUsers, --exclude-users
    std::string excludeHosts;  // ExcludeHosts, --exclude-hosts
    std::string excludeSites;  // ExcludeSites, --exclude-sites
    std::string aliasFile;     // AliasFile, --aliases
    std::string pseudonyms;    // Pseudonyms, --pseudonyms / --no-pseudonyms
    std::string pseudonymKey;  // PseudonymKey, --pseudonym-key
};

// The settings `texts` give, reading the alias and the key file they name. Empty texts give
// the defaults. Anything that is no setting a person can have meant (a row count that is no
// whole number from 1 to kMostTopRows, an empty pattern, a Pseudonyms that is neither yes nor
// no, a malformed alias file, pseudonyms without a readable key) is refused with the message
// for the user, in German: a report written some other way would show what nobody chose,
// names that should be hidden among them.
Result<PageSettings> readPageSettings(const PageSettingTexts& texts);

// True for "ja", "1", "true", "on", false for "nein", "0", "false", "off" and the empty text
// (case ignored); none for anything else.
std::optional<bool> yesOrNo(std::string_view text);

}  // namespace vqrlog::report
