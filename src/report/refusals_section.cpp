/*
 * Writes the refusals section of the month page as HTML, piece by piece in page order. The figures
 * come ready from the report's refusals; nothing is tallied here. Tags opened in one step are
 * closed in a later one, so the steps can't be reordered singly.
 */
#include "report/refusals_section.h"

#include <fmt/format.h>

#include "report/format.h"

namespace vqrlog::report {

void refusalsSection(Out out, const MonthReport& r) {
    const auto& refused = r.refusals;
    fmt::format_to(out,
                   "<section id=\"{}\"><h2>Abgewiesene Anfragen</h2>"
                   "<p id=\"refused\">Abgewiesen wurden <b>{}</b> Anfragen ({} aller Anfragen), "
                   "mit Status 400 bis 599: etwa 403 (verboten), 407 (Anmeldung am Proxy "
                   "verlangt), 404 (nicht gefunden), 502 (Server nicht erreicht).</p>",
                   kRefusalsAnchor, swissNumber(refused.tally.count),
                   percentText(refused.tally.count, r.access.count));
    out = fmt::format_to(out, "<h3>Pro Tag</h3>");
    // A report made without the refusals (one built by hand) has no days of them: zeros.
    auto perDay = refused.perDay;
    // Works on a copy, as the report is const. For a month of 30 days an empty vector becomes 30
    // zeros, and one that already has 30 entries stays as it is.
    perDay.resize(static_cast<std::size_t>(r.days), 0);
    dayChartWithTable(out, r, "chart-refused-days", "Abgewiesene Anfragen pro Tag", "Anfragen",
                      "abgewiesen", perDay, nullptr);
    out = fmt::format_to(out, "<div class=\"pair even\"><div>");
    // The total handed to this table and the two below is the refused requests' count, not that of
    // all requests as in the opening paragraph's percentage.
    countTable(out, "refused-status", "Abgewiesene Anfragen nach Status", "Status", "Anfragen",
               "(leer)", refused.byStatus, refused.tally.count);
    out = fmt::format_to(out, "</div><div>");
    countTable(out, "refused-users", topCaption(r.topRows, "Benutzer mit abgewiesenen Anfragen"),
               "Benutzer", "Anfragen", "(ohne Benutzer)", refused.byUser, refused.tally.count);
    out = fmt::format_to(out, "</div></div>");
    countTable(out, "refused-sites", topCaption(r.topRows, "Sites mit abgewiesenen Anfragen"),
               "Site", "Anfragen", "(ohne Namen)", refused.bySite, refused.tally.count);
    out = fmt::format_to(out, "</section>");
}

}  // namespace vqrlog::report
