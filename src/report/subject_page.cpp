/*
 * Turns one subject's figures for a month, and the list of hosts without a user, into whole HTML
 * pages held in memory; writing them to disk is left to the caller. A subject's page is a start
 * with its links, five sections and an end, each appended to the same buffer, so the order of the
 * calls is the order on the page. The figures arrive already counted, ranked and cut to length,
 * with names in the form to be shown; only shares and the hosts' sum are worked out here. The
 * links at the top jump to the section ids, so an id changed in one place must be changed in the
 * other.
 */
#include "report/subject_page.h"

#include <fmt/format.h>

#include "report/calendar_words.h"
#include "report/format.h"
#include "report/page_files.h"
#include "report/page_parts.h"

namespace vqrlog::report {

namespace {

// The month page as seen from the folder of the subjects' pages.
std::string monthPageLink(const MonthSubjects& m) {
    // The subjects' pages lie one folder below the month page, hence the single step up; the
    // folder's depth and this link have to change together.
    return "../" + monthPageFile(m.month, m.year);
}

// What the day charts need of the month: its days, and the calendar for the weekends.
MonthReport calendarOf(const MonthSubjects& m) {
    // Only these three fields are filled and the rest keep their defaults, so the result is fit
    // for drawing a calendar, not for reading any of the month's figures.
    MonthReport r;
    r.month = m.month;
    r.year = m.year;
    r.days = m.days;
    return r;
}

// "Benutzer meier", as text; the name stands for itself in the heading, where it can be
// isolated, and in the title as it is, a window's title being no part of the page's text.
std::string subjectTitle(const SubjectReport& s, std::string_view name) {
    // The name goes in unescaped. For the window title the caller escapes the finished text; for
    // the heading it passes the name through isolated() first and doesn't escape the result again.
    return fmt::format("{} {}", s.kind == SubjectKind::User ? "Benutzer" : "Client-Rechner", name);
}

void overview(Out out, const SubjectReport& s, const MonthSubjects& m) {
    out = fmt::format_to(out, "<section id=\"ueberblick\"><h2>Überblick</h2><div class=\"kpis\">");
    kpi(out, "requests", swissNumber(s.access.count), "Anfragen");
    kpi(out, "bytes", bytesText(s.access.bytes), "übertragen");
    // Measured against all requests of the month, those of subjects the settings leave out
    // included, so the shares on the pages written may add up to less than 100%. With 250 of the
    // month's 1000 bytes the subject has a quarter.
    kpi(out, "share", percentText(s.access.bytes, m.access.bytes), "der Bytes des Monats");
    kpi(out, "cache-requests", percentText(s.cached.count, s.access.count),
        fmt::format("Cache-Treffer ({} Anfragen)", swissNumber(s.cached.count)));
    kpi(out, "cache-bytes", percentText(s.cached.bytes, s.access.bytes),
        fmt::format("der Bytes aus dem Cache ({})", bytesText(s.cached.bytes)));
    kpi(out, "refused", swissNumber(s.refused), "abgewiesene Anfragen");
    kpi(out, "events", swissNumber(s.events), "Benutzerereignisse");
    out = fmt::format_to(out, "</div></section>");
}

void timeSection(Out out, const SubjectReport& s, const MonthSubjects& m) {
    out = fmt::format_to(out, "<section id=\"zeit\"><h2>Pro Tag und Stunde</h2>");
    // Needs a name of its own because the chart is handed its address. Entry 0 is the first of the
    // month.
    const auto dayBytes = bytes(s.accessPerDay);
    dayChartWithTable(out, calendarOf(m), "chart-access-days", "Anfragen pro Tag", "Anfragen",
                      "Anfragen", counts(s.accessPerDay), &dayBytes);
    out = fmt::format_to(out, "<h3>Pro Stunde</h3>");
    hourChartsWithTable(out, "chart-access-hours", "chart-access-hour-bytes", s.accessPerHour);
    out = fmt::format_to(out, "</section>");
}

void sitesSection(Out out, const SubjectReport& s, const MonthSubjects& m) {
    out = fmt::format_to(out, "<section id=\"sites\"><h2>Sites</h2>");
    // Shares are taken of all the subject's requests, while excluded sites and those past topRows
    // have no row, so a table's rows needn't add up to the whole.
    rankingTable(out, "top-sites-requests", topCaption(m.topRows, "Sites nach Anfragen"), "Site",
                 "(ohne Namen)", s.sitesByRequests, s.access, false);
    rankingTable(out, "top-sites-bytes", topCaption(m.topRows, "Sites nach Bytes"), "Site",
                 "(ohne Namen)", s.sitesByBytes, s.access, true);
    rankingTable(out, "top-domains-requests", topCaption(m.topRows, "Domains nach Anfragen"),
                 "Domain", "(ohne Namen)", s.domainsByRequests, s.access, false);
    rankingTable(out, "top-domains-bytes", topCaption(m.topRows, "Domains nach Bytes"), "Domain",
                 "(ohne Namen)", s.domainsByBytes, s.access, true);
    out = fmt::format_to(out, "<h3>Die grössten Downloads</h3>");
    // The length of this list is a fixed constant, not the topRows setting that cuts the rankings
    // above.
    Table largest(out, "largest", fmt::format("Die {} grössten Anfragen", kLargestDownloads),
                  {{"Zeit", false}, {"URL", false}, {"Status", true}, {"Bytes", true}});
    // The URL is cut before nameCell sees it, so the cut falls in the log's own text and not in
    // what the cell makes of it.
    for (const auto& d : s.largest)
        largest.row({{isolated(swissDateTime(d.datetime))},
                     logTextCell(nameCell(cutText(d.url, kRejectTextChars), "(leer)")),
                     numberCell(std::to_string(d.status)),
                     numberCell(bytesText(d.bytes))});
    largest.end();
    out = fmt::format_to(out, "</section>");
}

void refusalSection(Out out, const SubjectReport& s, const MonthSubjects& m) {
    fmt::format_to(out, "<section id=\"abweisungen\"><h2>Abgewiesene Anfragen: {}</h2>",
                   swissNumber(s.refused));
    Table table(out, "refusals", topCaption(m.topRows, "abgewiesene Anfragen nach Site und Status"),
                {{"Site", false}, {"Status", true}, {"Anfragen", true}, {"Anteil", true}});
    // A row is a pair of site and status: a site with 30 answers of 403 and 10 of 407 takes two
    // rows, 75% and 25% if the subject had no other refusals.
    for (const auto& refusal : s.refusals)
        table.row({logTextCell(nameCell(refusal.site, "(ohne Namen)")),
                   numberCell(std::to_string(refusal.status)),
                   numberCell(swissNumber(refusal.count)),
                   numberCell(percentText(refusal.count, s.refused))});
    table.end();
    // The distinct pairs were counted before the list was cut: 14 pairs with topRows at 10 arrive
    // here as 14 and 10.
    moreNote(out, s.refusalsDistinct, s.refusals.size());
    out = fmt::format_to(out,
                         "<p class=\"note\">Abgewiesen: Status 400 bis 599, etwa 403 (verboten) "
                         "und 407 (Anmeldung am Proxy verlangt).</p></section>");
}

void eventSection(Out out, const SubjectReport& s) {
    out = fmt::format_to(out, "<section id=\"ereignisse\"><h2>Benutzerereignisse</h2>");
    countTable(out, "events", "Ereignisse nach Art", "Art", "Ereignisse", "(leer)", s.eventsByFlag,
               s.events);
    out = fmt::format_to(out, "</section>");
}

}  // namespace

std::string renderSubjectPage(const SubjectReport& s, const MonthSubjects& m) {
    fmt::memory_buffer page;
    renderSubjectPage(page, s, m);
    return fmt::to_string(page);
}

void renderSubjectPage(fmt::memory_buffer& page, const SubjectReport& s, const MonthSubjects& m) {
    // Drops the previous page but keeps its memory, which is what makes reusing the buffer cheap.
    // One buffer can't serve two pages being made at the same time.
    page.clear();
    Out out(page);
    const std::string month = monthTitle(m.month, m.year);
    // A host is reached through the list of hosts, so its page links back to that as well; the
    // list lies in the same folder and needs no step up.
    const std::string back =
        s.kind == SubjectKind::User
            ? fmt::format("<a href=\"{}\">{}</a>", monthPageLink(m), esc(month))
            : fmt::format("<a href=\"{}\">{}</a><a href=\"{}\">Client-Rechner ohne Benutzer</a>",
                          monthPageLink(m), esc(month), hostsPageName());
    const std::string name = withDisplayName(s.name, s.display);
    pageStart(out, esc(fmt::format("{} – {}", subjectTitle(s, name), month)),
              fmt::format("{} – {}", subjectTitle(s, isolated(name)), esc(month)),
              s.kind == SubjectKind::User
                  ? fmt::format("Die Anfragen des Benutzers im {}", esc(month))
                  : fmt::format("Die Anfragen ohne Benutzer von diesem Rechner im {}", esc(month)),
              fmt::format("{}<a href=\"#ueberblick\">Überblick</a><a href=\"#zeit\">Zeit</a>"
                          "<a href=\"#sites\">Sites</a><a href=\"#abweisungen\">Abweisungen</a>"
                          "<a href=\"#ereignisse\">Ereignisse</a>",
                          back));
    overview(out, s, m);
    timeSection(out, s, m);
    sitesSection(out, s, m);
    refusalSection(out, s, m);
    eventSection(out, s);
    pageEnd(out);
}

std::string renderHostsPage(const MonthSubjects& m) {
    fmt::memory_buffer page;
    Out out(page);
    const std::string month = monthTitle(m.month, m.year);
    pageStart(out, esc(fmt::format("Client-Rechner ohne Benutzer – {}", month)),
              fmt::format("Die Anfragen ohne Benutzername im {}, nach Client-Rechner", esc(month)),
              fmt::format("<a href=\"{}\">{}</a>", monthPageLink(m), esc(month)));
    out = fmt::format_to(out, "<section id=\"rechner\"><h2>Client-Rechner</h2>");
    Ranking hosts;
    // Sums only the hosts listed, so shares are among them and not of the month: hosts with 300
    // and 100 bytes show 75% and 25%, however much the users transferred.
    Tally whole;
    for (const auto& h : m.hosts) {
        if (h.access.count == 0) continue;  // user-log events only: no page of its own
        hosts.rows.push_back({h.name, h.access.count, h.access.bytes, h.display});
        whole.count += h.access.count;
        whole.bytes += h.access.bytes;
    }
    // Every host with requests is listed, uncut by topRows, so the distinct names are just the
    // rows.
    hosts.distinct = hosts.rows.size();
    // The link is made from the name alone, so it has to be the same shown name the host's page is
    // filed under; the display name stays in its own field.
    rankingTable(out, "hosts", "Client-Rechner nach Namen", "Client-Rechner", "(leer)", hosts,
                 whole, true, "Anfragen",
                 [](std::string_view name) { return subjectPageName(SubjectKind::Host, name); });
    out = fmt::format_to(out, "</section>");
    pageEnd(out);
    return fmt::to_string(page);
}

}  // namespace vqrlog::report
