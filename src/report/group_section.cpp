/*
 * Writes the part of the month page about groups straight to the caller's output: one table with a
 * row per group, then for each group a heading and a ranked table of its members. Both passes walk
 * the report's groups in the same order, so headings follow the rows of the first table. The base
 * of the byte shares changes between them: the whole month's bytes first, then the group's own.
 */
#include "report/group_section.h"

#include <fmt/format.h>

#include "report/format.h"
#include "report/page_names.h"

namespace vqrlog::report {

void groupsSection(Out out, const MonthReport& r, bool subjectPagesBeside) {
    if (r.groups.empty()) return;
    fmt::format_to(out,
                   "<section id=\"{}\"><h2>{}</h2><p class=\"note\">Die Gruppen der Aliasdatei: "
                   "eine Anfrage zählt für ihren Benutzer, eine ohne Benutzer für ihren "
                   "Client-Rechner.</p>",
                   kGroupsAnchor, kGroupsTitle);
    Table groups(out, "groups", "Gruppen nach Namen",
                 {{"Gruppe", false},
                  {"Mitglieder", true},
                  {"Anfragen", true},
                  {"Bytes", true},
                  {"Anteil Bytes", true}});
    for (const auto& group : r.groups)
        groups.row({logTextCell(isolated(group.name)),
                    numberCell(swissNumber(static_cast<std::int64_t>(group.distinct))),
                    numberCell(swissNumber(group.tally.count)),
                    numberCell(bytesText(group.tally.bytes)),
                    numberCell(percentText(group.tally.bytes, r.access.bytes))});
    groups.end();
    // Gives the tables the ids "group-1", "group-2" and so on. The count runs over the whole
    // section, while the rank further down starts again at 1 in each group.
    int number = 0;
    for (const auto& group : r.groups) {
        fmt::format_to(out, "<h3>{}</h3>", isolated(group.name));
        // Numbered, not named after the group: a group's name may be any text.
        Table table(out, fmt::format("group-{}", ++number),
                    topCaption(r.topRows, fmt::format("der Gruppe {} nach Bytes", group.name)),
                    {{"#", true},
                     {"Benutzer oder Client-Rechner", false},
                     {"Anfragen", true},
                     {"Bytes", true},
                     {"Anteil Bytes", true}});
        int rank = 0;
        // A group may mix users and hosts, so each member carries its kind: it picks the page the
        // link leads to and adds "(Rechner)" behind a host.
        for (const auto& member : group.members) {
            const auto& row = member.row;
            const std::string shown = withDisplayName(row.name, row.display);
            const std::string href = !subjectPagesBeside
                                         ? std::string()
                                         : subjectPageFile(member.kind, row.name, r.month, r.year);
            table.row({numberCell(std::to_string(++rank)),
                       logTextCell(fmt::format("{}{}", linkedName(shown, "(leer)", href),
                                               member.kind == SubjectKind::Host
                                                   ? " <span class=\"none\">(Rechner)</span>"
                                                   : "")),
                       numberCell(swissNumber(row.count)), numberCell(bytesText(row.bytes)),
                       numberCell(percentText(row.bytes, group.tally.bytes))});
        }
        table.end();
        // Takes the group's full number of members beside the number of rows just written.
        moreNote(out, group.distinct, group.members.size());
    }
    out = fmt::format_to(out, "</section>");
}

}  // namespace vqrlog::report
