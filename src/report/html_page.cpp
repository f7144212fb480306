#include "report/html_page.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

#include "report/format.h"

namespace vqrlog::report {

namespace {

constexpr std::array<const char*, 12> kMonthNames = {
    "Januar", "Februar", "März",      "April",   "Mai",      "Juni",
    "Juli",   "August",  "September", "Oktober", "November", "Dezember"};

constexpr std::string_view kStyle = R"css(
:root{--ink:#1d2733;--muted:#5b6b7b;--accent:#1f4e79;--bar:#2f6fad;--line:#d8dee4;--head:#eef2f6}
*{box-sizing:border-box}
body{margin:0;font:15px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"Helvetica Neue",Arial,sans-serif;color:var(--ink);background:#fff}
header{background:var(--accent);color:#fff;padding:1.1rem 1rem}
header>div,main,footer{max-width:66rem;margin:0 auto}
h1{margin:0;font-size:1.6rem}
header p{margin:.25rem 0 .5rem;color:#d5e2ee}
nav a{color:#fff;margin-right:.9rem;white-space:nowrap}
main{padding:0 1rem 1.5rem}
section{margin-top:1.8rem}
h2{font-size:1.35rem;border-bottom:2px solid var(--accent);padding-bottom:.15rem;margin-bottom:.6rem}
h3{font-size:1.05rem;margin:1.3rem 0 .4rem}
.kpis{display:grid;grid-template-columns:repeat(auto-fill,minmax(10.5rem,1fr));gap:.5rem}
.kpi{border:1px solid var(--line);border-left:4px solid var(--bar);border-radius:4px;padding:.4rem .6rem}
.kpi .v{font-size:1.3rem;font-weight:600;font-variant-numeric:tabular-nums}
.kpi .l{color:var(--muted);font-size:.85rem}
.scroll{overflow-x:auto}
table{border-collapse:collapse;width:100%;font-size:.88rem}
caption{text-align:left;font-weight:600;padding:.2rem 0}
th,td{padding:.2rem .45rem;border-bottom:1px solid var(--line);text-align:left;vertical-align:top}
thead th{background:var(--head)}
.n{text-align:right;white-space:nowrap;font-variant-numeric:tabular-nums}
.t{word-break:break-all}
.pair{display:grid;grid-template-columns:minmax(0,3fr) minmax(0,2fr);gap:1.2rem;align-items:start}
.pair.even{grid-template-columns:minmax(0,1fr) minmax(0,1fr)}
figure{margin:0}
figcaption{font-weight:600;margin-bottom:.2rem}
svg.chart{width:100%;height:auto;display:block}
svg.chart .b{fill:var(--bar)}
svg.chart text{font-size:10px;fill:var(--muted)}
svg.chart .g{stroke:var(--line);stroke-width:1}
.note,.none{color:var(--muted)}
.none{font-style:italic}
code{font-size:.85em;word-break:break-all}
footer{color:var(--muted);font-size:.8rem;padding:1rem}
@media (max-width:44rem){.pair,.pair.even{grid-template-columns:minmax(0,1fr)}h1{font-size:1.3rem}}
@media print{
@page{size:A4;margin:14mm}
body{font-size:9.5pt}
header{background:none;color:#000;padding:0}
header p{color:#000}
nav{display:none}
main{padding:0}
section{break-before:auto}
figure,table,.kpi{break-inside:avoid}
h2,h3{break-after:avoid}
.scroll{overflow:visible}
}
)css";

using Out = std::back_insert_iterator<std::string>;

std::string esc(std::string_view text) {
    return htmlEscaped(text);
}

std::string dayLabel(int day, const MonthReport& r) {
    return fmt::format("{:02}.{:02}.{}", day, r.month, r.year);
}

struct Bar {
    std::string label;  // under the bar
    std::string title;  // the bar's own title: what it stands for, with its number
    std::int64_t value = 0;
};

// A bar chart as inline SVG. The bars' heights are whole tenths of a pixel, computed in
// integers, so that the same figures always give the same bytes.
void barChart(Out out, std::string_view id, std::string_view caption, const std::vector<Bar>& bars,
              bool ofBytes = false) {
    constexpr int kLeft = 58, kTop = 10, kPlot = 150, kStep = 22, kBar = 16;
    const int width = kLeft + static_cast<int>(bars.size()) * kStep + 4;
    const int height = kTop + kPlot + 18;
    std::int64_t max = 0;
    for (const auto& bar : bars) max = std::max(max, bar.value);
    fmt::format_to(out,
                   "<figure><figcaption id=\"{0}-cap\">{1}</figcaption>"
                   "<svg class=\"chart\" id=\"{0}\" role=\"img\" aria-labelledby=\"{0}-cap\" "
                   "viewBox=\"0 0 {2} {3}\" xmlns=\"http://www.w3.org/2000/svg\">"
                   "<title>{1}</title>",
                   id, esc(caption), width, height);
    fmt::format_to(out,
                   "<line class=\"g\" x1=\"{0}\" y1=\"{1}\" x2=\"{2}\" y2=\"{1}\"/>"
                   "<line class=\"g\" x1=\"{0}\" y1=\"{3}\" x2=\"{2}\" y2=\"{3}\"/>"
                   "<text x=\"{4}\" y=\"{5}\" text-anchor=\"end\">{6}</text>"
                   "<text x=\"{4}\" y=\"{3}\" text-anchor=\"end\">0</text>",
                   kLeft, kTop, width - 4, kTop + kPlot, kLeft - 4, kTop + 8,
                   ofBytes ? bytesText(max) : swissNumber(max));
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const auto& bar = bars[i];
        const std::int64_t tenths = max > 0 ? (bar.value * kPlot * 10 + max / 2) / max : 0;
        const int x = kLeft + static_cast<int>(i) * kStep + (kStep - kBar) / 2;
        const std::int64_t topTenths = (kTop + kPlot) * 10 - tenths;
        fmt::format_to(out,
                       "<rect class=\"b\" x=\"{}\" y=\"{}.{}\" width=\"{}\" height=\"{}.{}\">"
                       "<title>{}</title></rect>",
                       x, topTenths / 10, topTenths % 10, kBar, tenths / 10, tenths % 10,
                       esc(bar.title));
        fmt::format_to(out, "<text x=\"{}\" y=\"{}\" text-anchor=\"middle\">{}</text>",
                       x + kBar / 2, kTop + kPlot + 13, esc(bar.label));
    }
    out = fmt::format_to(out, "</svg></figure>");
}

void kpi(Out out, std::string_view id, std::string_view value, std::string_view label) {
    fmt::format_to(out,
                   "<div class=\"kpi\" id=\"kpi-{}\"><div class=\"v\">{}</div>"
                   "<div class=\"l\">{}</div></div>",
                   id, value, label);
}

// A name from the logs for a table cell; an empty one stands for "none given".
std::string nameCell(std::string_view name, std::string_view emptyText) {
    if (name.empty()) return fmt::format("<span class=\"none\">{}</span>", emptyText);
    return esc(name);
}

struct Column {
    const char* heading;
    bool numeric;
};

void tableHead(Out out, std::string_view id, std::string_view caption,
               std::initializer_list<Column> columns) {
    fmt::format_to(out, "<div class=\"scroll\"><table id=\"{}\"><caption>{}</caption><thead><tr>",
                   id, esc(caption));
    for (const auto& column : columns)
        fmt::format_to(out, "<th{} scope=\"col\">{}</th>", column.numeric ? " class=\"n\"" : "",
                       column.heading);
    out = fmt::format_to(out, "</tr></thead><tbody>");
}

void tableEnd(Out out, std::size_t columns, bool empty) {
    if (empty)
        fmt::format_to(out, "<tr><td colspan=\"{}\" class=\"none\">keine</td></tr>", columns);
    out = fmt::format_to(out, "</tbody></table></div>");
}

// "and 12 more" under a ranking cut to its first rows.
void moreNote(Out out, const Ranking& ranking) {
    if (ranking.distinct > ranking.rows.size())
        fmt::format_to(
            out, "<p class=\"note\">… und {} weitere</p>",
            swissNumber(static_cast<std::int64_t>(ranking.distinct - ranking.rows.size())));
}

// Rank, name, requests, bytes and share of bytes (or of requests) in the month.
void rankingTable(Out out, std::string_view id, std::string_view caption, const char* nameHeading,
                  std::string_view emptyName, const Ranking& ranking, const Tally& whole,
                  bool shareOfBytes, const char* countHeading = "Anfragen") {
    tableHead(out, id, caption,
              {{"#", true},
               {nameHeading, false},
               {countHeading, true},
               {"Bytes", true},
               {shareOfBytes ? "Anteil Bytes" : "Anteil Anfragen", true}});
    int rank = 0;
    for (const auto& row : ranking.rows)
        fmt::format_to(out,
                       "<tr><td class=\"n\">{}</td><td class=\"t\">{}</td><td class=\"n\">{}</td>"
                       "<td class=\"n\">{}</td><td class=\"n\">{}</td></tr>",
                       ++rank, nameCell(row.name, emptyName), swissNumber(row.count),
                       bytesText(row.bytes),
                       shareOfBytes ? percentText(row.bytes, whole.bytes)
                                    : percentText(row.count, whole.count));
    tableEnd(out, 5, ranking.rows.empty());
    moreNote(out, ranking);
}

// Name, count and share of `whole`.
void countTable(Out out, std::string_view id, std::string_view caption, const char* nameHeading,
                const char* countHeading, std::string_view emptyName, const Ranking& ranking,
                std::int64_t whole) {
    tableHead(out, id, caption, {{nameHeading, false}, {countHeading, true}, {"Anteil", true}});
    for (const auto& row : ranking.rows)
        fmt::format_to(out,
                       "<tr><td class=\"t\">{}</td><td class=\"n\">{}</td>"
                       "<td class=\"n\">{}</td></tr>",
                       nameCell(row.name, emptyName), swissNumber(row.count),
                       percentText(row.count, whole));
    tableEnd(out, 3, ranking.rows.empty());
    moreNote(out, ranking);
}

// A per-day series as a chart with its table beside it.
void dayChartWithTable(Out out, const MonthReport& r, std::string_view id, std::string_view caption,
                       const char* countHeading, const char* unit,
                       const std::vector<std::int64_t>& counts,
                       const std::vector<std::int64_t>* bytes) {
    std::vector<Bar> bars;
    for (int day = 1; day <= r.days; ++day) {
        const auto count = counts[static_cast<std::size_t>(day - 1)];
        bars.push_back({std::to_string(day),
                        fmt::format("{} – {}: {}", dayLabel(day, r), unit, swissNumber(count)),
                        count});
    }
    out = fmt::format_to(out, "<div class=\"pair\"><div>");
    barChart(out, id, caption, bars);
    if (bytes) {
        std::vector<Bar> byteBars;
        for (int day = 1; day <= r.days; ++day) {
            const auto value = (*bytes)[static_cast<std::size_t>(day - 1)];
            byteBars.push_back({std::to_string(day),
                                fmt::format("{}: {}", dayLabel(day, r), bytesText(value)), value});
        }
        barChart(out, fmt::format("{}-bytes", id), "Bytes pro Tag", byteBars, true);
    }
    out = fmt::format_to(out, "</div><div>");
    if (bytes)
        tableHead(out, fmt::format("{}-table", id), caption,
                  {{"Tag", false}, {countHeading, true}, {"Bytes", true}});
    else
        tableHead(out, fmt::format("{}-table", id), caption,
                  {{"Tag", false}, {countHeading, true}});
    for (int day = 1; day <= r.days; ++day) {
        const auto i = static_cast<std::size_t>(day - 1);
        fmt::format_to(out, "<tr><td>{}</td><td class=\"n\">{}</td>", dayLabel(day, r),
                       swissNumber(counts[i]));
        if (bytes) fmt::format_to(out, "<td class=\"n\">{}</td>", bytesText((*bytes)[i]));
        out = fmt::format_to(out, "</tr>");
    }
    tableEnd(out, bytes ? 3 : 2, false);
    out = fmt::format_to(out, "</div></div>");
}

std::vector<std::int64_t> counts(const std::vector<Tally>& tallies) {
    std::vector<std::int64_t> out;
    for (const auto& t : tallies) out.push_back(t.count);
    return out;
}
std::vector<std::int64_t> bytes(const std::vector<Tally>& tallies) {
    std::vector<std::int64_t> out;
    for (const auto& t : tallies) out.push_back(t.bytes);
    return out;
}

void overview(Out out, const MonthReport& r) {
    out = fmt::format_to(out, "<section id=\"ueberblick\"><h2>Überblick</h2><div class=\"kpis\">");
    kpi(out, "requests", swissNumber(r.access.count), "Anfragen");
    kpi(out, "bytes", bytesText(r.access.bytes), "übertragen");
    kpi(out, "users", swissNumber(static_cast<std::int64_t>(r.distinctUsers)), "Benutzer");
    kpi(out, "hosts", swissNumber(static_cast<std::int64_t>(r.hosts.distinct)), "Client-Rechner");
    kpi(out, "cache-requests", percentText(r.cached.count, r.access.count),
        fmt::format("Cache-Treffer ({} Anfragen)", swissNumber(r.cached.count)));
    kpi(out, "cache-bytes", percentText(r.cached.bytes, r.access.bytes),
        fmt::format("der Bytes aus dem Cache ({})", bytesText(r.cached.bytes)));
    kpi(out, "connections", swissNumber(r.connections.count), "Verbindungen");
    kpi(out, "user-events", swissNumber(r.userEvents), "Benutzerereignisse");
    kpi(out, "errors", swissNumber(r.errors), "Fehlermeldungen");
    kpi(out, "rejected", swissNumber(r.rejected), "abgewiesene Zeilen");
    out = fmt::format_to(out, "</div><h3>Import</h3>");

    if (!r.ledgerKept) {
        out = fmt::format_to(out,
                             "<p class=\"note\" id=\"ledger\">Gelesene Dateien und Importzeit: "
                             "nicht verzeichnet (diese Datenbank führt kein Importprotokoll).</p>");
    } else if (!r.import) {
        out = fmt::format_to(out,
                             "<p class=\"note\" id=\"ledger\">Gelesene Dateien und Importzeit: "
                             "nicht verzeichnet (kein Import dieses Monats im Protokoll).</p>");
    } else {
        const auto& im = *r.import;
        std::string perKind;
        for (const auto& kind : kLogKinds)
            perKind += fmt::format("{}{} {}", perKind.empty() ? "" : ", ", kind.code,
                                   swissNumber(im.rows[indexOf(kind.kind)]));
        fmt::format_to(out,
                       "<p id=\"ledger\">Importiert von {} bis {} durch <b>{}</b> mit {} {}: "
                       "{} Zeilen, {} abgewiesen.</p>",
                       esc(swissDateTime(im.started)), esc(swissDateTime(im.finished)),
                       esc(im.login), esc(im.program), esc(im.version), perKind,
                       swissNumber(im.rejected));
        // The list of files goes last: a month of daily logs is over a hundred of them, and
        // the charts come first.
        fmt::format_to(out,
                       "<p id=\"files-read\">Gelesene Dateien: <b>{}</b> (<a href=\"#dateien\">"
                       "Liste am Ende des Berichts</a>).</p>",
                       swissNumber(static_cast<std::int64_t>(im.files.size())));
    }
    out = fmt::format_to(out, "</section>");
}

// The files the month's import read, as the ledger keeps them; nothing without a ledger entry.
void filesSection(Out out, const MonthReport& r) {
    if (!r.ledgerKept || !r.import) return;
    const auto& im = *r.import;
    out = fmt::format_to(out, "<section id=\"dateien\"><h2>Gelesene Dateien</h2>");
    tableHead(out, "files", "Wie das Importprotokoll sie verzeichnet",
              {{"Datei", false},
               {"Art", false},
               {"Grösse", true},
               {"Geändert", false},
               {"Zeilen", true},
               {"Abgewiesen", true},
               {"Erste Zeile", false},
               {"Letzte Zeile", false},
               {"SHA-256", false}});
    for (const auto& f : im.files)
        fmt::format_to(out,
                       "<tr><td class=\"t\">{}</td><td>{}</td><td class=\"n\">{}</td>"
                       "<td>{}</td><td class=\"n\">{}</td><td class=\"n\">{}</td><td>{}</td>"
                       "<td>{}</td><td><code title=\"{}\">{}</code></td></tr>",
                       esc(f.path), esc(f.kind), bytesText(f.size), esc(swissDateTime(f.modified)),
                       swissNumber(f.rows), swissNumber(f.rejects),
                       esc(swissDateTime(f.firstDateTime)), esc(swissDateTime(f.lastDateTime)),
                       esc(f.sha256), esc(cutText(f.sha256, 12)));
    tableEnd(out, 9, im.files.empty());
    out = fmt::format_to(out, "</section>");
}

void accessSection(Out out, const MonthReport& r) {
    out = fmt::format_to(out, "<section id=\"zugriffe\"><h2>Zugriffe</h2>");
    out = fmt::format_to(out, "<h3>Pro Tag</h3>");
    const auto dayBytes = bytes(r.accessPerDay);
    dayChartWithTable(out, r, "chart-access-days", "Anfragen pro Tag", "Anfragen", "Anfragen",
                      counts(r.accessPerDay), &dayBytes);
    out = fmt::format_to(out, "<h3>Pro Stunde</h3><div class=\"pair\"><div>");
    std::vector<Bar> requestBars, byteBars;
    for (int hour = 0; hour < 24; ++hour) {
        const auto& t = r.accessPerHour[static_cast<std::size_t>(hour)];
        requestBars.push_back(
            {std::to_string(hour),
             fmt::format("{:02}–{:02} Uhr – Anfragen: {}", hour, hour + 1, swissNumber(t.count)),
             t.count});
        byteBars.push_back({std::to_string(hour),
                            fmt::format("{:02}–{:02} Uhr: {}", hour, hour + 1, bytesText(t.bytes)),
                            t.bytes});
    }
    barChart(out, "chart-access-hours", "Anfragen pro Stunde des Tages", requestBars);
    barChart(out, "chart-access-hour-bytes", "Bytes pro Stunde des Tages", byteBars, true);
    out = fmt::format_to(out, "</div><div>");
    tableHead(out, "chart-access-hours-table", "Pro Stunde",
              {{"Stunde", false}, {"Anfragen", true}, {"Bytes", true}});
    for (int hour = 0; hour < 24; ++hour) {
        const auto& t = r.accessPerHour[static_cast<std::size_t>(hour)];
        fmt::format_to(out,
                       "<tr><td>{:02}–{:02} Uhr</td><td class=\"n\">{}</td>"
                       "<td class=\"n\">{}</td></tr>",
                       hour, hour + 1, swissNumber(t.count), bytesText(t.bytes));
    }
    tableEnd(out, 3, false);
    out = fmt::format_to(out, "</div></div>");

    out = fmt::format_to(out, "<h3>Benutzer und Client-Rechner</h3>");
    rankingTable(out, "top-users", "Top 20 Benutzer nach Bytes", "Benutzer", "(ohne Benutzer)",
                 r.users, r.access, true);
    rankingTable(out, "top-hosts", "Top 20 Client-Rechner nach Bytes", "Client-Rechner", "(leer)",
                 r.hosts, r.access, true);
    out = fmt::format_to(out, "<h3>Sites</h3>");
    rankingTable(out, "top-sites-requests", "Top 20 Sites nach Anfragen", "Site", "(ohne Namen)",
                 r.sitesByRequests, r.access, false);
    rankingTable(out, "top-sites-bytes", "Top 20 Sites nach Bytes", "Site", "(ohne Namen)",
                 r.sitesByBytes, r.access, true);
    out = fmt::format_to(out, "<h3>Status und Methoden</h3><div class=\"pair even\"><div>");
    countTable(out, "status-codes", "Statuscodes", "Status", "Anfragen", "(leer)", r.statusCodes,
               r.access.count);
    out = fmt::format_to(out, "</div><div>");
    countTable(out, "methods", "Anfragemethoden", "Methode", "Anfragen", "(leer)", r.methods,
               r.access.count);
    out = fmt::format_to(out, "</div></div></section>");
}

void userSection(Out out, const MonthReport& r) {
    out = fmt::format_to(out, "<section id=\"benutzer\"><h2>Benutzer</h2>");
    out = fmt::format_to(out, "<h3>Ereignisse pro Tag</h3>");
    dayChartWithTable(out, r, "chart-user-days", "Benutzerereignisse pro Tag", "Ereignisse",
                      "Ereignisse", r.userEventsPerDay, nullptr);
    out = fmt::format_to(out, "<div class=\"pair even\"><div>");
    countTable(out, "user-flags", "Ereignisse nach Art", "Art", "Ereignisse", "(leer)", r.flags,
               r.userEvents);
    out = fmt::format_to(out, "</div><div>");
    countTable(out, "logins", "Anmeldungen pro Benutzer", "Benutzer", "Anmeldungen", "(leer)",
               r.logins, r.loginEvents);
    out = fmt::format_to(out, "</div></div>");
    fmt::format_to(out, "<h3>Fehlgeschlagene Anmeldungen: {}</h3><div class=\"pair even\"><div>",
                   swissNumber(r.failedLogins));
    countTable(out, "failed-users", "Top 20 Benutzer", "Benutzer", "Fehlversuche", "(leer)",
               r.failedByUser, r.failedLogins);
    out = fmt::format_to(out, "</div><div>");
    countTable(out, "failed-hosts", "Top 20 Client-Rechner", "Client-Rechner", "Fehlversuche",
               "(leer)", r.failedByHost, r.failedLogins);
    out = fmt::format_to(out, "</div></div></section>");
}

void connectionSection(Out out, const MonthReport& r) {
    out = fmt::format_to(out, "<section id=\"verbindungen\"><h2>Verbindungen</h2>");
    out = fmt::format_to(out, "<h3>Pro Tag</h3>");
    const auto dayBytes = bytes(r.connectionsPerDay);
    dayChartWithTable(out, r, "chart-connection-days", "Verbindungen pro Tag", "Verbindungen",
                      "Verbindungen", counts(r.connectionsPerDay), &dayBytes);
    out = fmt::format_to(out, "<h3>Protokolle und Ports</h3>");
    tableHead(out, "protocols", "Top 20 Protokolle und Ports nach Verbindungen",
              {{"Protokoll", false},
               {"Port", true},
               {"Verbindungen", true},
               {"Bytes", true},
               {"Anteil Bytes", true}});
    for (const auto& pp : r.protocolPorts)
        fmt::format_to(out,
                       "<tr><td class=\"t\">{}</td><td class=\"n\">{}</td><td class=\"n\">{}</td>"
                       "<td class=\"n\">{}</td><td class=\"n\">{}</td></tr>",
                       nameCell(pp.protocol, "(leer)"), pp.port, swissNumber(pp.tally.count),
                       bytesText(pp.tally.bytes), percentText(pp.tally.bytes, r.connections.bytes));
    tableEnd(out, 5, r.protocolPorts.empty());
    if (r.protocolPortsDistinct > r.protocolPorts.size())
        fmt::format_to(out, "<p class=\"note\">… und {} weitere</p>",
                       swissNumber(static_cast<std::int64_t>(r.protocolPortsDistinct -
                                                             r.protocolPorts.size())));
    out = fmt::format_to(out, "<h3>Server</h3>");
    rankingTable(out, "top-servers", "Top 20 Server nach Bytes", "Server", "(leer)", r.servers,
                 r.connections, true, "Verbindungen");
    out = fmt::format_to(out, "</section>");
}

void errorSection(Out out, const MonthReport& r) {
    out = fmt::format_to(out, "<section id=\"fehler\"><h2>Fehler</h2>");
    dayChartWithTable(out, r, "chart-error-days", "Fehlermeldungen pro Tag", "Meldungen",
                      "Meldungen", r.errorsPerDay, nullptr);
    out = fmt::format_to(out, "<h3>Die häufigsten Meldungen</h3>");
    tableHead(out, "top-errors", "Die 10 häufigsten Fehlermeldungen",
              {{"#", true}, {"Meldung", false}, {"Anzahl", true}, {"Anteil", true}});
    int rank = 0;
    for (const auto& row : r.messages.rows)
        fmt::format_to(out,
                       "<tr><td class=\"n\">{}</td><td class=\"t\">{}</td><td class=\"n\">{}</td>"
                       "<td class=\"n\">{}</td></tr>",
                       ++rank, nameCell(row.name, "(leer)"), swissNumber(row.count),
                       percentText(row.count, r.errors));
    tableEnd(out, 4, r.messages.rows.empty());
    out = fmt::format_to(out, "</section>");
}

void qualitySection(Out out, const MonthReport& r) {
    out = fmt::format_to(out, "<section id=\"datenqualitaet\"><h2>Datenqualität</h2>");
    fmt::format_to(out,
                   "<p id=\"zero-datetime\">Zugriffe mit dem Null-Datum 30.12.1899 (unbekannter "
                   "Monatsname im Log): <b>{}</b> <span class=\"note\">(in der ganzen Datenbank; "
                   "sie lassen sich keinem Monat zuordnen)</span></p>",
                   swissNumber(r.zeroDateTimeRows));
    tableHead(out, "rejects", "Abgewiesene Zeilen nach Art und Grund",
              {{"Art", false}, {"Grund", false}, {"Zeilen", true}, {"Beispiele", false}});
    for (const auto& group : r.rejects) {
        fmt::format_to(out, "<tr><td>{}</td><td>{}</td><td class=\"n\">{}</td><td class=\"t\">",
                       esc(group.kind), esc(group.reason), swissNumber(group.count));
        for (const auto& example : group.examples)
            fmt::format_to(out, "<div>{}, Zeile {}: <code>{}</code></div>", esc(example.file),
                           swissNumber(example.line), esc(cutText(example.text, kRejectTextChars)));
        out = fmt::format_to(out, "</td></tr>");
    }
    tableEnd(out, 4, r.rejects.empty());
    out = fmt::format_to(out,
                         "<p class=\"note\">Abgewiesene Zeilen zählen zum Monat, für den ihre "
                         "Datei benannt ist (PA_M_mm.LOG, PAjjmmtt.LOG).</p></section>");
}

}  // namespace

std::string monthTitle(int month, int year) {
    return fmt::format("{} {}", kMonthNames[static_cast<std::size_t>(month - 1)], year);
}

std::string renderPage(const MonthReport& r) {
    std::string page;
    page.reserve(256 * 1024);
    Out out(page);
    const std::string title = "Proxy-Bericht " + monthTitle(r.month, r.year);
    fmt::format_to(out,
                   "<!DOCTYPE html>\n<html lang=\"de-CH\">\n<head>\n<meta charset=\"utf-8\">\n"
                   "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                   "style-src 'unsafe-inline'; img-src data:\">\n"
                   "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                   "<title>{0}</title>\n<style>{1}</style>\n</head>\n<body>\n"
                   "<header><div><h1>{0}</h1><p>1. bis {2}. {3}: Zugriffe, Benutzer, "
                   "Verbindungen und Fehler des Proxyservers</p>"
                   "<nav><a href=\"#ueberblick\">Überblick</a><a href=\"#zugriffe\">Zugriffe</a>"
                   "<a href=\"#benutzer\">Benutzer</a><a href=\"#verbindungen\">Verbindungen</a>"
                   "<a href=\"#fehler\">Fehler</a><a href=\"#datenqualitaet\">Datenqualität</a>"
                   "{4}</nav></div></header>\n<main>\n",
                   title, kStyle, r.days, monthTitle(r.month, r.year),
                   r.ledgerKept && r.import ? "<a href=\"#dateien\">Dateien</a>" : "");
    overview(out, r);
    accessSection(out, r);
    userSection(out, r);
    connectionSection(out, r);
    errorSection(out, r);
    qualitySection(out, r);
    filesSection(out, r);
    fmt::format_to(out,
                   "\n</main>\n<footer>Erstellt mit {}. Zahlen mit ' als Tausendertrennzeichen; "
                   "1 KB = 1'024 Bytes.</footer>\n</body>\n</html>\n",
                   "vqrlog-report " VQRLOG_VERSION);
    return page;
}

}  // namespace vqrlog::report
