/*
 * Turns a finished YearReport into one HTML document, appended piece by piece to a memory buffer.
 * renderYearPage calls the section writers in the order they stand on the page; they share the
 * report, which they don't change, and the output they append to. A month's place in the arrays is
 * its number less one, and `imported` decides whether the charts and the table of months show its
 * figures or a dash.
 */
#include "report/year_page.h"

#include <fmt/format.h>

#include <array>
#include <vector>

#include "report/calendar_words.h"
#include "report/format.h"
#include "report/page_files.h"
#include "report/page_names.h"
#include "report/page_parts.h"

namespace vqrlog::report {

namespace {

// What a month never imported shows in place of each figure.
constexpr const char* kNotImported = "–";

// One bar per month of `value`, as a count or in bytes; a month never imported has none.
void monthChart(Out out, std::string_view id, std::string_view caption, const YearReport& r,
                std::int64_t (*value)(const MonthFigures&), bool ofBytes) {
    std::vector<Bar> bars;
    for (int month = 1; month <= 12; ++month) {
        const auto i = static_cast<std::size_t>(month - 1);
        // `value` isn't asked for a month never imported. Its bar gets 0, as does that of an
        // imported month with nothing to count; the bar's text tells them apart, a dash against a
        // figure.
        const std::int64_t v = r.imported[i] ? value(r.months[i]) : 0;
        bars.push_back({std::string(shortMonthName(month)),
                        fmt::format("{} {}: {}", monthName(month), r.year,
                                    !r.imported[i] ? kNotImported
                                    : ofBytes      ? bytesText(v)
                                                   : swissNumber(v)),
                        v});
    }
    barChart(out, id, caption, bars, ofBytes);
}

// The figures of `whole` are sums over the imported months, but for its users, who are distinct
// over the year: one seen in January and March counts once here, and once in each of those months'
// rows.
void overview(Out out, const YearReport& r) {
    const auto& w = r.whole;
    out = fmt::format_to(out, "<section id=\"ueberblick\"><h2>Überblick</h2><div class=\"kpis\">");
    kpi(out, "requests", swissNumber(w.access.count), "Anfragen");
    kpi(out, "bytes", bytesText(w.access.bytes), "übertragen");
    kpi(out, "users", swissNumber(static_cast<std::int64_t>(w.users)), "Benutzer");
    kpi(out, "cache-requests", percentText(w.cached.count, w.access.count),
        fmt::format("Cache-Treffer ({} Anfragen)", swissNumber(w.cached.count)));
    kpi(out, "connections", swissNumber(w.connections.count), "Verbindungen");
    kpi(out, "errors", swissNumber(w.errors), "Fehlermeldungen");
    kpi(out, "rejected", swissNumber(w.rejected), "abgewiesene Zeilen");
    out = fmt::format_to(out, "</div></section>");
}

void monthsSection(Out out, const YearReport& r, const std::array<bool, 12>& pageBeside) {
    out = fmt::format_to(out, "<section id=\"monate\"><h2>Monate</h2>");
    // The headings come from kMonthFigureColumns and a row's cells from monthFigureCells, so the
    // two must keep the same order and length.
    Table table(out, "months", "Die Monate des Jahres", kMonthFigureColumns);
    // A row of figures; a month never imported has none, and shows kNotImported in each cell.
    const auto row = [&](std::string label, const MonthFigures* m) {
        if (m) return table.row(monthFigureCells(std::move(label), *m));
        // The label is the first cell; resize() appends dashes up to the number of columns, seven
        // for the eight columns, so the row is as long as one with figures.
        std::vector<Cell> cells = {{std::move(label)}};
        cells.resize(kMonthFigureColumns.size(), numberCell(kNotImported));
        table.row(cells);
    };
    for (int month = 1; month <= 12; ++month) {
        const auto i = static_cast<std::size_t>(month - 1);
        // Two separate questions: `pageBeside` decides whether the name is a link, `imported`
        // whether the row has figures.
        row(pageBeside[i] ? fmt::format("<a href=\"{}\">{}</a>", monthPageFile(month, r.year),
                                        monthName(month))
                          : std::string(monthName(month)),
            r.imported[i] ? &r.months[i] : nullptr);
    }
    row(fmt::format("<b>{}</b>", r.year), &r.whole);
    table.end();
    // Six charts of twelve bars each: side by side on a wide screen, in the table's column
    // order, one above the other on a phone.
    out = fmt::format_to(out, "<div class=\"charts\">");
    // The lambdas capture nothing, as monthChart takes a plain function pointer.
    monthChart(
        out, "chart-requests", "Anfragen pro Monat", r,
        [](const MonthFigures& m) { return m.access.count; }, false);
    monthChart(
        out, "chart-bytes", "Bytes pro Monat", r,
        [](const MonthFigures& m) { return m.access.bytes; }, true);
    monthChart(
        out, "chart-users", "Benutzer pro Monat", r,
        [](const MonthFigures& m) { return static_cast<std::int64_t>(m.users); }, false);
    monthChart(
        out, "chart-cache", "Cache-Treffer pro Monat (Anfragen)", r,
        [](const MonthFigures& m) { return m.cached.count; }, false);
    monthChart(
        out, "chart-connections", "Verbindungen pro Monat", r,
        [](const MonthFigures& m) { return m.connections.count; }, false);
    monthChart(
        out, "chart-errors", "Fehlermeldungen pro Monat", r,
        [](const MonthFigures& m) { return m.errors; }, false);
    out = fmt::format_to(out, "</div></section>");
}

// A ranking of the year with one column per month: bytes or requests. Where the window is
// too narrow for it, it scrolls, and a shadow at the edge shows there is more.
void monthlyRanking(Out out, std::string_view id, std::string_view caption,
                    std::string_view nameHeading, std::string_view emptyName,
                    const std::vector<YearRanked>& rows, std::size_t distinct, bool ofBytes) {
    std::vector<Column> columns = {{"#", true}, {nameHeading, false}, {"Jahr", true}};
    for (int month = 1; month <= 12; ++month) columns.push_back({shortMonthName(month), true});
    Table table(out, id, caption, columns, TableWidth::Months);
    const auto figure = [ofBytes](const Tally& t) {
        return ofBytes ? bytesText(t.bytes) : swissNumber(t.count);
    };
    int rank = 0;
    std::vector<Cell> cells;
    for (const auto& row : rows) {
        cells = {numberCell(std::to_string(++rank)),
                 logTextCell(nameCell(withDisplayName(row.name, row.display), emptyName)),
                 numberCell(fmt::format("<b>{}</b>", figure(row.year)))};
        // The dash depends on the requests, not on the figure shown: a month whose requests add up
        // to 0 bytes still shows its bytes. An imported month has a dash too when this name made
        // no request in it.
        for (const auto& month : row.months)
            cells.push_back(numberCell(month.count > 0 ? figure(month) : "–"));
        table.row(cells);
    }
    table.end();
    moreNote(out, distinct, rows.size());
}

}  // namespace

std::string renderYearPage(const YearReport& r, const std::array<bool, 12>& monthPageBeside) {
    fmt::memory_buffer page;
    page.reserve(128 * 1024);
    Out out(page);
    // The links jump to the sections by id, so they must match the ids written in overview() and
    // monthsSection() and the two below.
    pageStart(
        out, fmt::format("Proxy-Bericht {}", r.year),
        fmt::format("{} bis {} {}: die Monate im Vergleich", monthName(1), monthName(12), r.year),
        "<a href=\"#ueberblick\">Überblick</a><a href=\"#monate\">Monate</a>"
        "<a href=\"#benutzer\">Benutzer</a><a href=\"#sites\">Sites</a>",
        true);  // a table of the year is fourteen columns of figures
    overview(out, r);
    monthsSection(out, r, monthPageBeside);
    // monthlyRanking writes the table and its note but no section, unlike overview() and
    // monthsSection(), so the section tags are written around it here.
    out = fmt::format_to(out, "<section id=\"benutzer\"><h2>Benutzer</h2>");
    // The last argument picks the figure shown and must fit the order the report ranked by, bytes
    // for users and requests for sites; otherwise the year's column would not fall from row to
    // row.
    monthlyRanking(out, "top-users", topCaption(r.topRows, "Benutzer des Jahres nach Bytes"),
                   "Benutzer", "(ohne Benutzer)", r.users, r.usersDistinct, true);
    out = fmt::format_to(out, "</section><section id=\"sites\"><h2>Sites</h2>");
    monthlyRanking(out, "top-sites", topCaption(r.topRows, "Sites des Jahres nach Anfragen"),
                   "Site", "(ohne Namen)", r.sites, r.sitesDistinct, false);
    out = fmt::format_to(out, "</section>");
    pageEnd(out);
    return fmt::to_string(page);
}

// Seven cells follow the label, one for each further column. The cache share is worked out here
// from two counts, as MonthFigures keeps no share.
std::vector<Cell> monthFigureCells(std::string label, const MonthFigures& m) {
    return {{std::move(label)},
            numberCell(swissNumber(m.access.count)),
            numberCell(bytesText(m.access.bytes)),
            numberCell(swissNumber(static_cast<std::int64_t>(m.users))),
            numberCell(percentText(m.cached.count, m.access.count)),
            numberCell(swissNumber(m.connections.count)),
            numberCell(swissNumber(m.errors)),
            numberCell(swissNumber(m.rejected))};
}

}  // namespace vqrlog::report
