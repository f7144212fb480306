/*
 * Turns subject names into page text, file names and links. Text and stems both start from
 * shownName(), so changing it also renames files. Links from the month page put subjectFolder()
 * before the same bare names that pages inside the folder use.
 */
#include "report/page_names.h"

#include <fmt/format.h>

#include <iterator>

#include "base/sha256.h"

namespace vqrlog::report {

std::string shownName(std::string_view name) {
    return std::string(name);
}

std::string withDisplayName(std::string_view name, std::string_view display) {
    if (display.empty() || name.empty()) return shownName(name);
    return fmt::format("{} ({})", display, shownName(name));
}

std::string fileStem(std::string_view name) {
    const std::string shown = shownName(name);
    std::string stem;
    stem.reserve(shown.size());
    for (const char c : shown) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')
            stem += c;
        else
            fmt::format_to(std::back_inserter(stem), "_{:02x}", static_cast<unsigned char>(c));
    }
    // Only an empty name gives a bare "_", since an escape has two digits after it.
    if (stem.empty()) return "_";
    if (stem.size() <= kMaxStem) return stem;
    // The cut must not split an "_hh"; the hash keeps names that share the kept part apart.
    std::size_t cut = kMaxStem - 17;
    // With the cut at 103, an escape starting at 101 would lose a digit, so the cut moves back to
    // 101; one starting at 100 ends just before the cut and stays whole.
    if (const auto escape = stem.rfind('_', cut); escape != std::string::npos && escape + 3 > cut)
        cut = escape;
    Sha256 hash;
    hash.update(shown);
    // At most 103 + 1 + 16 = 120 characters. A "~" in a name becomes "_7e", so no uncut stem
    // equals a cut one.
    return fmt::format("{}~{}", stem.substr(0, cut), hash.hexDigest().substr(0, 16));
}

std::string subjectFolder(int month, int year) {
    return fmt::format("vqrlog-{:04}-{:02}", year, month);
}

std::string subjectPageName(SubjectKind kind, std::string_view name) {
    return fmt::format("{}-{}.html", kind == SubjectKind::User ? "benutzer" : "rechner",
                       fileStem(name));
}

std::string hostsPageName() {
    return "rechner.html";
}

std::string subjectPageFile(SubjectKind kind, std::string_view name, int month, int year) {
    return fmt::format("{}/{}", subjectFolder(month, year), subjectPageName(kind, name));
}

std::string hostsPageFile(int month, int year) {
    return fmt::format("{}/{}", subjectFolder(month, year), hostsPageName());
}

}  // namespace vqrlog::report
