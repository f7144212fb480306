/*
 * Turns the tab-separated alias text into a map from name to display name and group. readAliasFile
 * loads the file under a size limit and passes its content to parse, which goes line by line and
 * stops at the first line it refuses, so a caller gets either the whole map or an error, never a
 * part. Lookups and the group list then only read that map.
 */
#include "report/aliases.h"

#include <fmt/format.h>

#include <set>

#include "base/text.h"
#include "platform/small_file.h"

namespace vqrlog::report {

Result<Aliases> Aliases::parse(std::string_view content, std::string_view shown) {
    Aliases aliases;
    // Left in, a UTF-8 byte order mark would become part of the first name or hide a leading "#".
    if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
    std::size_t lineNumber = 0;
    while (!content.empty()) {
        ++lineNumber;
        const auto end = content.find('\n');
        std::string_view line = content.substr(0, end);
        // A last line without a line feed takes all that remains, which empties content and ends
        // the loop.
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // The blank test comes first because front() needs a non-empty line.
        if (line.find_first_not_of(" \t") == std::string_view::npos || line.front() == '#')
            continue;
        const auto refuse = [&](std::string_view why) {
            return fail(
                fmt::format("ERROR: Die Aliasdatei {}, Zeile {}: {}; es wurde kein "
                            "Bericht geschrieben.",
                            shown, lineNumber, why));
        };
        std::vector<std::string_view> fields;
        for (std::size_t start = 0;;) {
            const auto tab = line.find('\t', start);
            // The text after the last tab counts as a field even when empty: "a<TAB>b<TAB>" gives
            // three, the third empty.
            fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
            if (tab == std::string_view::npos) break;
            start = tab + 1;
        }
        if (fields.size() < 2)
            return refuse(
                "kein Tabulator zwischen Name und Anzeigename (Name<TAB>Anzeigename<TAB>"
                "Gruppe)");
        if (fields.size() > 3)
            return refuse(
                fmt::format("{} Felder, erwartet Name<TAB>Anzeigename<TAB>Gruppe", fields.size()));
        // Unlike the other two fields the name is not trimmed, so that it still matches the log's
        // bytes.
        const std::string_view name = fields[0];
        Alias alias{std::string(trimBlanks(fields[1])),
                    std::string(fields.size() == 3 ? trimBlanks(fields[2]) : std::string_view())};
        if (name.empty()) return refuse("der Name ist leer");
        if (alias.display.empty() && alias.group.empty())
            return refuse("weder Anzeigename noch Gruppe");
        if (!aliases.m_entries.emplace(std::string(name), std::move(alias)).second)
            return refuse(
                fmt::format("der Name {} steht schon in einer früheren Zeile", terminalText(name)));
    }
    return aliases;
}

const Alias* Aliases::find(std::string_view name) const {
    // The map's std::less<> compares a string_view directly, without building a string. The
    // pointer returned below stays valid while the entry is in the map.
    const auto found = m_entries.find(name);
    return found == m_entries.end() ? nullptr : &found->second;
}

std::vector<std::string> Aliases::groups() const {
    std::set<std::string> groups;
    for (const auto& [name, alias] : m_entries)
        if (!alias.group.empty()) groups.insert(alias.group);
    return {groups.begin(), groups.end()};
}

Result<Aliases> readAliasFile(const std::string& file) {
    const std::string shown = pathAsText(file);
    auto content = platform::readSmallFile(file, kMostAliasFileBytes);
    if (!content) {
        using Cause = platform::SmallFileRefusal::Cause;
        const auto& refusal = content.error();
        const std::string why =
            refusal.cause == Cause::missing      ? "es gibt sie nicht"
            : refusal.cause == Cause::notRegular ? "sie ist keine gewöhnliche Datei"
            : refusal.cause == Cause::tooLarge
                ? fmt::format("sie ist grösser als {} MiB", kMostAliasFileBytes / (1024 * 1024))
                : refusal.reason;
        return fail(
            fmt::format("ERROR: Die Aliasdatei {} kann nicht gelesen werden: {}; es "
                        "wurde kein Bericht geschrieben.",
                        shown, why));
    }
    // parse copies what it keeps, so the result does not depend on content staying alive.
    return Aliases::parse(*content, shown);
}

}  // namespace vqrlog::report
