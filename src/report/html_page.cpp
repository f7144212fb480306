/*
 * Builds the month report's HTML page as one string from a finished MonthReport, which it only
 * reads. The table of log kinds drives the middle of the page: renderPage takes the subtitle, the
 * navigation links and the sections to write from it, and puts the overview before them and
 * refusals, groups, data quality and the list of files behind. The sections share nothing but the
 * output they append to, so their order of calls is their order on the page. Links and sections
 * are tied by anchors and by conditions stated in both places, which have to change together.
 */
#include "report/html_page.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <tuple>
#include <vector>

#include "base/kind_figures.h"
#include "report/calendar_words.h"
#include "report/format.h"
#include "report/group_section.h"
#include "report/page_names.h"
#include "report/page_parts.h"
#include "report/refusals_section.h"

namespace vqrlog::report {

namespace {

using Figure = std::int64_t (*)(const KeyFigures&);

// Which pages beside this one its sections link.
struct PageLinks {
    bool subjectPagesBeside = false;  // the users' and hosts' pages of the month
};

// The key figures, each with its change against the month before when the database holds that.
void keyFigureGrid(Out out, const MonthReport& r) {
    const KeyFigures now = r.keyFigures();
    // Null when the report has no month before. Both lambdas below then return an empty Change and
    // the note under the grid is left out. It points into `r`, so nothing is copied.
    const KeyFigures* before = r.previous ? &r.previous->figures : nullptr;
    const std::string beforeTitle =
        r.previous ? monthTitle(r.previous->month, r.previous->year) : std::string();
    // Gives the change in percent and a text with the earlier month and its figure. With 1'200 now
    // and 1'000 before, changeText yields "+20.0 %" and the text ends in "1'000". `shown` is the
    // function that formats the current figure too, so both read alike.
    const auto change = [&](Figure figure, std::string (*shown)(std::int64_t)) {
        if (!before) return Change{};
        return Change{changeText(figure(now), figure(*before)),
                      fmt::format("{}: {}", beforeTitle, shown(figure(*before)))};
    };
    // A share changes by percentage points: a cache share of 40 % that grows by 10 % of
    // itself would read as 50 %.
    const auto shareChange = [&](Figure part, Figure whole) {
        // Shares of 40.0 % before and 44.0 % now give "+4.0 %-Punkte", where changeText on the
        // same two figures would say "+10.0 %". If either month has a whole of 0, the change is ""
        // and an earlier share without a whole shows as "–".
        if (!before) return Change{};
        return Change{
            shareChangeText(part(now), whole(now), part(*before), whole(*before)),
            fmt::format("{}: {}", beforeTitle, percentText(part(*before), whole(*before)))};
    };
    // Named because they serve twice or go in as a pair: requests and bytes have a figure of their
    // own and are also the wholes of the cache shares. The lambdas capture nothing, which is what
    // lets them convert to the plain function pointer Figure.
    constexpr Figure requests = [](const KeyFigures& f) { return f.access.count; };
    constexpr Figure bytes = [](const KeyFigures& f) { return f.access.bytes; };
    constexpr Figure cachedRequests = [](const KeyFigures& f) { return f.cached.count; };
    constexpr Figure cachedBytes = [](const KeyFigures& f) { return f.cached.bytes; };

    out = fmt::format_to(out, "<div class=\"kpis\">");
    kpi(out, "requests", swissNumber(now.access.count), "Anfragen", change(requests, swissNumber));
    kpi(out, "bytes", bytesText(now.access.bytes), "übertragen", change(bytes, bytesText));
    kpi(out, "users", swissNumber(now.users), "Benutzer",
        change([](const KeyFigures& f) { return f.users; }, swissNumber));
    kpi(out, "hosts", swissNumber(now.hosts), "Client-Rechner",
        change([](const KeyFigures& f) { return f.hosts; }, swissNumber));
    // The large figure is the share; the count behind it goes into the label. Its change therefore
    // compares shares, not counts.
    kpi(out, "cache-requests", percentText(now.cached.count, now.access.count),
        fmt::format("Cache-Treffer ({} Anfragen)", swissNumber(now.cached.count)),
        shareChange(cachedRequests, requests));
    kpi(out, "cache-bytes", percentText(now.cached.bytes, now.access.bytes),
        fmt::format("der Bytes aus dem Cache ({})", bytesText(now.cached.bytes)),
        shareChange(cachedBytes, bytes));
    kpi(out, "connections", swissNumber(now.connections), "Verbindungen",
        change([](const KeyFigures& f) { return f.connections; }, swissNumber));
    kpi(out, "user-events", swissNumber(now.userEvents), "Benutzerereignisse",
        change([](const KeyFigures& f) { return f.userEvents; }, swissNumber));
    kpi(out, "errors", swissNumber(now.errors), "Fehlermeldungen",
        change([](const KeyFigures& f) { return f.errors; }, swissNumber));
    kpi(out, "rejected", swissNumber(now.rejected), "abgewiesene Zeilen",
        change([](const KeyFigures& f) { return f.rejected; }, swissNumber));
    out = fmt::format_to(out, "</div>");
    // Explains the changes and the word "neu", so it appears only when there is a month to compare
    // with.
    if (before)
        fmt::format_to(out,
                       "<p class=\"note\" id=\"changes\">Unter jeder Zahl ihre Veränderung "
                       "gegenüber {} (neu: damals keine).</p>",
                       beforeTitle);
}

// Writes the key figures, then the import's line in one of three forms: no import log in this
// database, a log without an entry for this month, or the figures themselves. All three use the id
// "ledger", and just one of them is written.
void overview(Out out, const MonthReport& r) {
    out = fmt::format_to(out, "<section id=\"ueberblick\"><h2>Überblick</h2>");
    // The last sentence of this note is kept elsewhere: errorSection leaves out the messages and
    // qualitySection the text of rejected lines, both by testing this same flag.
    if (r.pseudonymous)
        out = fmt::format_to(out,
                             "<p class=\"note\" id=\"pseudonyms\">Benutzer und Client-Rechner "
                             "stehen unter Pseudonymen (p-…): derselbe Name hat in jedem Monat "
                             "dasselbe Pseudonym. Fehlermeldungen und abgewiesene Zeilen, die "
                             "Namen enthalten können, werden nur gezählt.</p>");
    keyFigureGrid(out, r);
    out = fmt::format_to(out, "<h3>Import</h3>");

    // `r.import` is read only where a ledger is kept. filesSection tests the same two conditions,
    // so the link to "#dateien" written in the last branch finds its target.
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
        const std::string perKind =
            kindFigures(im.rows, ", ", [](std::int64_t rows) { return swissNumber(rows); });
        // A month kept up to date is many runs: the figures are theirs together, from the
        // first one's start to the last one's end, and the name is the last one's.
        const std::string runs = im.runs == 1
                                     ? std::string()
                                     : fmt::format(" in <b>{}</b> Läufen", swissNumber(im.runs));
        // One run reads "Importiert von … bis … durch …"; three runs read "Importiert in 3 Läufen
        // von … bis …, zuletzt durch …". The blank before "durch" comes from the argument, not
        // from the format string.
        fmt::format_to(out,
                       "<p id=\"ledger\">Importiert{} von {} bis {}{}durch <b>{}</b> mit {} {}: "
                       "{} Zeilen, {} abgewiesen.</p>",
                       runs, isolated(swissDateTime(im.firstStarted)),
                       isolated(swissDateTime(im.lastFinished)), im.runs == 1 ? " " : ", zuletzt ",
                       isolated(im.login), isolated(im.program), isolated(im.version), perKind,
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

// A path's folder, up to and with its last separator, and its file's name. Both separators
// count whichever system reads the ledger: a ledger written on Windows holds "\", and the
// page must come out the same on both.
struct FolderAndName {
    // Both are views into the path given to splitPath, so they are valid only as long as that
    // string is.
    std::string_view folder;
    std::string_view name;
};

// "/var/log/a.log" gives "/var/log/" and "a.log"; "a.log" alone gives an empty folder and the
// whole text as name. The two parts joined always give the path back, since the separator stays
// with the folder.
FolderAndName splitPath(std::string_view path) {
    const auto cut = path.find_last_of("/\\");
    if (cut == std::string_view::npos) return {{}, path};
    return {path.substr(0, cut + 1), path.substr(cut + 1)};
}

// A folder for its heading row: a line may break after a separator, never inside a name.
std::string folderText(std::string_view folder) {
    // Escaping has to come first, or it would turn the inserted tags into visible text. The search
    // goes on at `at + 6`, past the separator and the five characters of "<wbr>". "/var/log/"
    // becomes "/<wbr>var/<wbr>log/": the separator at the very end gets no tag, because nothing
    // follows it that could move to a new line.
    std::string text = esc(folder);
    // Escaping leaves the separators as they are, and the last one ends the folder.
    for (auto at = text.find_first_of("/\\"); at != std::string::npos && at + 1 < text.size();
         at = text.find_first_of("/\\", at + 6))
        text.insert(at + 1, "<wbr>");
    // A folder may hold characters that turn the direction of text. The <bdi> element keeps their
    // effect away from what stands around it; other folders go without the extra markup.
    if (!holdsDirectionControl(folder)) return text;
    return fmt::format("<bdi>{}</bdi>", text);
}

// The files the month's import read, as the ledger keeps them, grouped by folder: a month of
// daily logs is a hundred files in one folder, which is said once above them. Nothing without a
// ledger entry.
void filesSection(Out out, const MonthReport& r) {
    // The same condition decides in renderPage whether the navigation links "#dateien". Change
    // both together, or the link leads nowhere.
    if (!r.ledgerKept || !r.import) return;
    const auto& im = *r.import;
    // Pointers, so that sorting moves no entries and leaves the report as it is. They point into
    // `im.files`, which must not change while they are in use.
    std::vector<const db::LedgerFile*> files;
    for (const auto& f : im.files) files.push_back(&f);
    // Folder, then name, compared byte by byte, so that both backends and every locale give the
    // same order.
    std::stable_sort(files.begin(), files.end(), [](const auto* a, const auto* b) {
        // Comparing whole paths would not keep a folder together: "a/b/x" would fall between "a/a"
        // and "a/c". By folder first, "a/" comes with both its files and then "a/b/". The parts
        // are kept in variables because std::tie takes references to them. Entries with equal
        // paths stay in the ledger's order.
        const auto pa = splitPath(a->path), pb = splitPath(b->path);
        return std::tie(pa.folder, pa.name) < std::tie(pb.folder, pb.name);
    });
    out = fmt::format_to(out, "<section id=\"dateien\"><h2>Gelesene Dateien</h2>");
    Table table(out, "files", "Wie das Importprotokoll sie verzeichnet, nach Ordnern",
                {{"Datei", false},
                 {"Art", false},
                 {"Grösse", true},
                 {"Geändert", false},
                 {"Zeilen", true},
                 {"Abgewiesen", true},
                 {"Erste Zeile", false},
                 {"Letzte Zeile", false},
                 {"SHA-256", false}});
    // Starts without a value, which differs from an empty folder. Files without a folder sort
    // first and so still get their heading row.
    std::optional<std::string_view> folder;
    for (const auto* f : files) {
        const auto [fileFolder, name] = splitPath(f->path);
        // A heading is written whenever the folder differs from the row before. This gives one
        // heading per folder only because the files were sorted by folder above.
        if (fileFolder != folder) {
            folder = fileFolder;
            table.headingAcross(fileFolder.empty() ? "<span class=\"none\">(ohne Ordner)</span>"
                                                   : folderText(fileFolder),
                                "dir");
        }
        // The last cell shows the first 12 characters of the checksum and keeps the whole one in
        // the title. The checksum is cut before it is made into markup, so the limit counts its
        // own characters.
        table.row({{isolated(name), "file"},
                   {isolated(f->kind)},
                   numberCell(bytesText(f->size)),
                   {isolated(swissDateTime(f->modified))},
                   numberCell(swissNumber(f->rows)),
                   numberCell(swissNumber(f->rejects)),
                   {isolated(swissDateTime(f->firstDateTime))},
                   {isolated(swissDateTime(f->lastDateTime))},
                   {fmt::format("<code title=\"{}\">{}</code>", esc(f->sha256),
                                isolated(cutText(f->sha256, 12)))}});
    }
    table.end();
    out = fmt::format_to(out, "</section>");
}

// The id of the section has to equal the anchor in its row of kKindSections, since the navigation
// takes its link from there. The same holds for the other three sections of log kinds.
void accessSection(Out out, const MonthReport& r, const PageLinks& links) {
    out = fmt::format_to(out, "<section id=\"zugriffe\"><h2>Zugriffe</h2>");
    out = fmt::format_to(out, "<h3>Pro Tag</h3>");
    // Kept in a variable because the chart takes its address. Sections without a byte figure per
    // day pass nullptr instead.
    const auto dayBytes = bytes(r.accessPerDay);
    dayChartWithTable(out, r, "chart-access-days", "Anfragen pro Tag", "Anfragen", "Anfragen",
                      counts(r.accessPerDay), &dayBytes);
    out = fmt::format_to(out, "<h3>Pro Stunde</h3>");
    hourChartsWithTable(out, "chart-access-hours", "chart-access-hour-bytes", r.accessPerHour);
    out = fmt::format_to(out, "<h3>Benutzer und Client-Rechner</h3>");
    // Stays empty when the pages do not lie beside this one. Otherwise a user's row links to that
    // user's page, and the row without a user to the month's page of hosts. The lambda holds `r`
    // by reference, so it must not outlive this call.
    LinkOf userLink;
    if (links.subjectPagesBeside)
        userLink = [&r](std::string_view user) {
            return user.empty() ? hostsPageFile(r.month, r.year)
                                : subjectPageFile(SubjectKind::User, user, r.month, r.year);
        };
    // In the rankings of this page the flag after the totals goes with their order: true where
    // they rank by bytes, false where they rank by requests.
    rankingTable(out, "top-users", topCaption(r.topRows, "Benutzer nach Bytes"), "Benutzer",
                 "(ohne Benutzer)", r.users, r.access, true, "Anfragen", userLink);
    rankingTable(out, "top-hosts", topCaption(r.topRows, "Client-Rechner nach Bytes"),
                 "Client-Rechner", "(leer)", r.hosts, r.access, true);
    out = fmt::format_to(out, "<h3>Sites</h3>");
    // Sites, and the domains below, are ranked twice from separate lists. A site with many small
    // answers may lead the first table and be absent from the second.
    rankingTable(out, "top-sites-requests", topCaption(r.topRows, "Sites nach Anfragen"), "Site",
                 "(ohne Namen)", r.sitesByRequests, r.access, false);
    rankingTable(out, "top-sites-bytes", topCaption(r.topRows, "Sites nach Bytes"), "Site",
                 "(ohne Namen)", r.sitesByBytes, r.access, true);
    out = fmt::format_to(out,
                         "<h3>Domains</h3><p class=\"note\">Die Sites zusammengefasst nach ihrer "
                         "registrierbaren Domain (cdn.example.co.uk und www.example.co.uk: "
                         "example.co.uk); Adressen bleiben, wie sie sind.</p>");
    rankingTable(out, "top-domains-requests", topCaption(r.topRows, "Domains nach Anfragen"),
                 "Domain", "(ohne Namen)", r.domainsByRequests, r.access, false);
    rankingTable(out, "top-domains-bytes", topCaption(r.topRows, "Domains nach Bytes"), "Domain",
                 "(ohne Namen)", r.domainsByBytes, r.access, true);
    out = fmt::format_to(out, "<h3>Status und Methoden</h3><div class=\"pair even\"><div>");
    // The total handed over is the month's requests, the same for status codes and methods, as
    // both tables divide up the same requests.
    countTable(out, "status-codes", "Statuscodes", "Status", "Anfragen", "(leer)", r.statusCodes,
               r.access.count);
    out = fmt::format_to(out, "</div><div>");
    countTable(out, "methods", "Anfragemethoden", "Methode", "Anfragen", "(leer)", r.methods,
               r.access.count);
    out = fmt::format_to(out, "</div></div></section>");
}

// The links are not used here, but the parameter has to stay: the functions for all log kinds
// share the one signature that KindSection::write points to.
void userSection(Out out, const MonthReport& r, const PageLinks&) {
    out = fmt::format_to(out, "<section id=\"benutzer\"><h2>Benutzer</h2>");
    out = fmt::format_to(out, "<h3>Ereignisse pro Tag</h3>");
    dayChartWithTable(out, r, "chart-user-days", "Benutzerereignisse pro Tag", "Ereignisse",
                      "Ereignisse", r.userEventsPerDay, nullptr);
    out = fmt::format_to(out, "<div class=\"pair even\"><div>");
    countTable(out, "user-flags", "Ereignisse nach Art", "Art", "Ereignisse", "(leer)", r.flags,
               r.userEvents);
    out = fmt::format_to(out, "</div><div>");
    // Measured against the logins alone, not against all user events as in the table beside it.
    countTable(out, "logins", "Anmeldungen pro Benutzer", "Benutzer", "Anmeldungen", "(leer)",
               r.logins, r.loginEvents);
    out = fmt::format_to(out, "</div></div>");
    fmt::format_to(out, "<h3>Fehlgeschlagene Anmeldungen: {}</h3><div class=\"pair even\"><div>",
                   swissNumber(r.failedLogins));
    // This table and the one by host both split the same total, the failed logins in the heading,
    // once by user and once by client host.
    countTable(out, "failed-users", topCaption(r.topRows, "Benutzer"), "Benutzer", "Fehlversuche",
               "(leer)", r.failedByUser, r.failedLogins);
    out = fmt::format_to(out, "</div><div>");
    countTable(out, "failed-hosts", topCaption(r.topRows, "Client-Rechner"), "Client-Rechner",
               "Fehlversuche", "(leer)", r.failedByHost, r.failedLogins);
    out = fmt::format_to(out, "</div></div></section>");
}

void connectionSection(Out out, const MonthReport& r, const PageLinks&) {
    out = fmt::format_to(out, "<section id=\"verbindungen\"><h2>Verbindungen</h2>");
    out = fmt::format_to(out, "<h3>Pro Tag</h3>");
    const auto dayBytes = bytes(r.connectionsPerDay);
    dayChartWithTable(out, r, "chart-connection-days", "Verbindungen pro Tag", "Verbindungen",
                      "Verbindungen", counts(r.connectionsPerDay), &dayBytes);
    out = fmt::format_to(out, "<h3>Protokolle und Ports</h3>");
    // Written by hand because a row is known by two values, protocol and port, so the same
    // protocol may stand in several rows.
    Table protocols(out, "protocols",
                    topCaption(r.topRows, "Protokolle und Ports nach Verbindungen"),
                    {{"Protokoll", false},
                     {"Port", true},
                     {"Verbindungen", true},
                     {"Bytes", true},
                     {"Anteil Bytes", true}});
    // Ports are written without digit grouping: 8080 stays "8080", where swissNumber would make it
    // "8'080". Shares are taken from the bytes of the connections, not from those of the requests.
    for (const auto& pp : r.protocolPorts)
        protocols.row({logTextCell(nameCell(pp.protocol, "(leer)")),
                       numberCell(std::to_string(pp.port)), numberCell(swissNumber(pp.tally.count)),
                       numberCell(bytesText(pp.tally.bytes)),
                       numberCell(percentText(pp.tally.bytes, r.connections.bytes))});
    protocols.end();
    moreNote(out, r.protocolPortsDistinct, r.protocolPorts.size());
    out = fmt::format_to(out, "<h3>Server</h3>");
    rankingTable(out, "top-servers", topCaption(r.topRows, "Server nach Bytes"), "Server", "(leer)",
                 r.servers, r.connections, true, "Verbindungen");
    out = fmt::format_to(out, "</section>");
}

void errorSection(Out out, const MonthReport& r, const PageLinks&) {
    out = fmt::format_to(out, "<section id=\"fehler\"><h2>Fehler</h2>");
    dayChartWithTable(out, r, "chart-error-days", "Fehlermeldungen pro Tag", "Meldungen",
                      "Meldungen", r.errorsPerDay, nullptr);
    out = fmt::format_to(out, "<h3>Die häufigsten Meldungen</h3>");
    // The chart per day above holds only counts, so it is shown either way. Only the list of
    // messages depends on the flag.
    if (r.pseudonymous) {
        out = fmt::format_to(out,
                             "<p class=\"note\" id=\"top-errors-hidden\">Unter Pseudonymen nicht "
                             "gezeigt: eine Meldung kann Benutzer und Rechner nennen.</p>"
                             "</section>");
        // The note just written already closes the section, so leaving here keeps the markup
        // balanced.
        return;
    }
    Table messages(out, "top-errors", fmt::format("Die {} häufigsten Fehlermeldungen", kTopErrors),
                   {{"#", true}, {"Meldung", false}, {"Anzahl", true}, {"Anteil", true}});
    int rank = 0;
    // Shares are measured against all error messages of the month, not against the listed ones, so
    // the column need not add up to 100 %.
    for (const auto& row : r.messages.rows)
        messages.row({numberCell(std::to_string(++rank)), logTextCell(nameCell(row.name, "(leer)")),
                      numberCell(swissNumber(row.count)),
                      numberCell(percentText(row.count, r.errors))});
    messages.end();
    out = fmt::format_to(out, "</section>");
}

void qualitySection(Out out, const MonthReport& r) {
    out = fmt::format_to(out, "<section id=\"datenqualitaet\"><h2>Datenqualität</h2>");
    // This is the one figure here that does not belong to the month: it is the same in the report
    // of every month made from the same state of the database.
    fmt::format_to(out,
                   "<p id=\"zero-datetime\">Zugriffe mit dem Null-Datum 30.12.1899 (unbekannter "
                   "Monatsname im Log): <b>{}</b> <span class=\"note\">(in der ganzen Datenbank; "
                   "sie lassen sich keinem Monat zuordnen)</span></p>",
                   swissNumber(r.zeroDateTimeRows));
    Table rejects(out, "rejects", "Abgewiesene Zeilen nach Art und Grund",
                  {{"Art", false}, {"Grund", false}, {"Zeilen", true}, {"Beispiele", false}});
    // The examples of a group are collected into one cell, a <div> each. Under pseudonyms the file
    // and line number stay, so that a line can still be found, and only its text is withheld. Long
    // texts are cut before they become markup, so that the cut cannot fall inside a tag or a
    // character reference.
    for (const auto& group : r.rejects) {
        std::string examples;
        for (const auto& example : group.examples)
            if (r.pseudonymous)
                fmt::format_to(std::back_inserter(examples),
                               "<div>{}, Zeile {}: <span class=\"none\">(unter Pseudonymen "
                               "nicht gezeigt)</span></div>",
                               isolated(example.file), swissNumber(example.line));
            else
                fmt::format_to(std::back_inserter(examples),
                               "<div>{}, Zeile {}: <code>{}</code></div>", isolated(example.file),
                               swissNumber(example.line),
                               isolated(cutText(example.text, kRejectTextChars)));
        rejects.row({{isolated(group.kind)},
                     {isolated(group.reason)},
                     numberCell(swissNumber(group.count)),
                     logTextCell(std::move(examples))});
    }
    rejects.end();
    out = fmt::format_to(out,
                         "<p class=\"note\">Abgewiesene Zeilen zählen zum Monat, für den ihre "
                         "Datei benannt ist (PA_M_mm.LOG, PAjjmmtt.LOG).</p></section>");
}

// The section of each log kind, in the kinds' order: its anchor, the word the navigation and
// the page's subtitle use for it, and what writes it. A kind may go without a section (no
// `write`): it still shows in the overview, the import's line and the rejects.
struct KindSection {
    LogKind kind;
    // Has to match the id that `write` puts on its section; nothing in the code compares the two.
    std::string_view anchor;
    std::string_view title;
    // Null for a kind without a section. Both readers of the table test it, so such a row adds no
    // link, no word in the subtitle and no title.
    void (*write)(Out out, const MonthReport& r, const PageLinks& links);
};

// The order of these rows is the order of the links, of the words in the subtitle and of the
// sections on the page.
constexpr auto kKindSections = std::to_array<KindSection>({
    {LogKind::PA, "zugriffe", "Zugriffe", accessSection},
    {LogKind::PU, "benutzer", "Benutzer", userSection},
    {LogKind::PC, "verbindungen", "Verbindungen", connectionSection},
    {LogKind::PE, "fehler", "Fehler", errorSection},
});
// Checked at compile time, so a table that does not fit the log kinds stops the build instead of
// showing up as a faulty page.
static_assert(followsTheKinds(kKindSections), "a row per log kind, with a section or without");

}  // namespace

std::string renderPage(const MonthReport& r, bool subjectPagesBeside) {
    const PageLinks links{subjectPagesBeside};
    fmt::memory_buffer page;
    // Makes room for 262'144 bytes at once, which spares the buffer repeated growing and copying.
    // It is no limit: a larger page still grows it.
    page.reserve(256 * 1024);
    // Sections get this by value and often drop what format_to returns. That works because it
    // appends to `page`, wherever a copy of it is used.
    Out out(page);
    const std::string title = "Proxy-Bericht " + monthTitle(r.month, r.year);
    // Only the kinds that have something to write. Filtering first lets the loop below tell the
    // last one by its position; the pointers go to the constant table and stay valid.
    std::vector<const KindSection*> sections;
    for (const auto& section : kKindSections)
        if (section.write) sections.push_back(&section);
    std::string subject, kindLinks;
    // With all four sections the subtitle reads "Zugriffe, Benutzer, Verbindungen und Fehler". The
    // first position is tested before the last, so a single section would get no "und" in front.
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const auto& section = *sections[i];
        subject += fmt::format("{}{}",
                               i == 0                     ? ""
                               : i + 1 == sections.size() ? " und "
                                                          : ", ",
                               section.title);
        kindLinks += fmt::format("<a href=\"#{}\">{}</a>", section.anchor, section.title);
    }
    // The links stand in the order in which the sections are written below. Those to groups and
    // files appear under the same conditions under which groupsSection and filesSection write
    // anything.
    pageStart(out, title,
              fmt::format("1. bis {}. {}: {} des Proxyservers", r.days, monthTitle(r.month, r.year),
                          subject),
              fmt::format("<a href=\"#ueberblick\">Überblick</a>{}<a href=\"#{}\">{}</a>{}"
                          "<a href=\"#datenqualitaet\">Datenqualität</a>{}",
                          kindLinks, kRefusalsAnchor, kRefusalsTitle,
                          r.groups.empty()
                              ? std::string()
                              : fmt::format("<a href=\"#{}\">{}</a>", kGroupsAnchor, kGroupsTitle),
                          r.ledgerKept && r.import ? "<a href=\"#dateien\">Dateien</a>" : ""));
    overview(out, r);
    for (const auto* section : sections) section->write(out, r, links);
    refusalsSection(out, r);
    groupsSection(out, r, subjectPagesBeside);
    qualitySection(out, r);
    filesSection(out, r);
    pageEnd(out);
    return fmt::to_string(page);
}

// Applies the same filter to the same table as renderPage, so the titles are the ones the page's
// navigation shows, in its order. The views refer to string literals and stay valid after the
// call.
std::vector<std::string_view> kindSectionTitles() {
    std::vector<std::string_view> titles;
    for (const auto& section : kKindSections)
        if (section.write) titles.push_back(section.title);
    return titles;
}

}  // namespace vqrlog::report
