/*
 * Builds the index page in one memory buffer from top to bottom: the page's start with its
 * navigation, the totals, then a section per year in the report's order. Each writer appends
 * through the same kind of output iterator, so the order of the calls is the order on the page.
 * The caller's predicate decides whether the name of a month or a year becomes a link. Nothing
 * here reads the database: the figures come from the year reports handed in.
 */
#include "report/index_page.h"

#include <fmt/format.h>

#include <cstdint>
#include <vector>

#include "report/calendar_words.h"
#include "report/format.h"
#include "report/page_files.h"
#include "report/page_parts.h"
#include "report/year_page.h"

namespace vqrlog::report {

namespace {

// Both the navigation's links and the sections' ids are built here, so that a link such as
// "#jahr-2004" meets its section.
std::string yearAnchor(int year) {
    return fmt::format("jahr-{}", year);
}

// `text` as a link to `file` where that page lies beside the index.
std::string linkedWhereBeside(const std::string& text, const std::string& file,
                              const PageBeside& pageBeside) {
    if (!pageBeside(file)) return text;
    return fmt::format("<a href=\"{}\">{}</a>", file, text);
}

// Adds one per month flagged as imported: a year held from March to July counts 5, not 12.
std::size_t monthsHeld(const YearReport& year) {
    std::size_t held = 0;
    for (const bool imported : year.imported) held += imported ? 1 : 0;
    return held;
}

// Adds up the years' whole figures, the same ones their own rows show further down, so that totals
// and tables agree. A report without years gives zeros.
void overview(Out out, const IndexReport& r) {
    std::size_t months = 0;
    Tally access;
    std::int64_t errors = 0;
    for (const auto& year : r.years) {
        months += monthsHeld(year);
        access.count += year.whole.access.count;
        access.bytes += year.whole.access.bytes;
        errors += year.whole.errors;
    }
    out = fmt::format_to(out, "<section id=\"ueberblick\"><h2>Überblick</h2><div class=\"kpis\">");
    kpi(out, "months", swissNumber(static_cast<std::int64_t>(months)), "Monate in der Datenbank");
    kpi(out, "years", swissNumber(static_cast<std::int64_t>(r.years.size())), "Jahre");
    kpi(out, "requests", swissNumber(access.count), "Anfragen");
    kpi(out, "bytes", bytesText(access.bytes), "übertragen");
    kpi(out, "errors", swissNumber(errors), "Fehlermeldungen");
    out = fmt::format_to(out, "</div></section>");
}

// A year's months the database holds, each with its key figures, and the year's own row.
void yearSection(Out out, const YearReport& r, const PageBeside& pageBeside) {
    const std::string yearPage = yearPageFile(r.year);
    out = fmt::format_to(out, "<section id=\"{}\"><h2>{}</h2>", yearAnchor(r.year), r.year);
    if (pageBeside(yearPage))
        fmt::format_to(out, "<p><a href=\"{}\">Die Monate {} im Vergleich</a></p>", yearPage,
                       r.year);
    Table table(out, fmt::format("months-{}", r.year),
                fmt::format("Die Monate {} in der Datenbank", r.year), kMonthFigureColumns,
                TableWidth::Months);  // eight columns: on a phone they scroll, with a cue
    // The cells made here must match the columns handed to the table, for the month rows as for
    // the year's.
    const auto row = [&](std::string label, const MonthFigures& m) {
        table.row(monthFigureCells(std::move(label), m));
    };
    // Only the months the database holds: a month never imported has no figures to show.
    for (int month = 1; month <= 12; ++month) {
        // Months count from 1, the arrays from 0: March is month 3 at index 2.
        const auto i = static_cast<std::size_t>(month - 1);
        if (!r.imported[i]) continue;
        row(linkedWhereBeside(std::string(monthName(month)), monthPageFile(month, r.year),
                              pageBeside),
            r.months[i]);
    }
    row(fmt::format("<b>{}</b>", linkedWhereBeside(std::to_string(r.year), yearPage, pageBeside)),
        r.whole);
    // The table has to be closed before the section around it.
    table.end();
    out = fmt::format_to(out, "</section>");
}

// "März 2004 bis Juli 2005": the first and the last month held.
std::string span(const IndexReport& r) {
    // The 1 here, and the 12 below, are reached only for a year without an imported month, which
    // collectIndex leaves out.
    const auto first = [](const YearReport& y) {
        for (int month = 1; month <= 12; ++month)
            if (y.imported[static_cast<std::size_t>(month - 1)]) return month;
        return 1;
    };
    const auto last = [](const YearReport& y) {
        for (int month = 12; month >= 1; --month)
            if (y.imported[static_cast<std::size_t>(month - 1)]) return month;
        return 12;
    };
    // The years come newest first, so the oldest is at the back. This needs at least one year;
    // renderIndexPage asks for the span only when the report is not empty.
    const auto& oldest = r.years.back();
    const auto& newest = r.years.front();
    return fmt::format("{} {} bis {} {}", monthName(first(oldest)), oldest.year,
                       monthName(last(newest)), newest.year);
}

}  // namespace

std::string indexPageFile() {
    return "index.html";
}

std::string renderIndexPage(const IndexReport& r, const PageBeside& pageBeside) {
    fmt::memory_buffer page;
    // Only a starting capacity; a longer page makes the buffer grow.
    page.reserve(32 * 1024);
    Out out(page);
    std::string nav = "<a href=\"#ueberblick\">Überblick</a>";
    for (const auto& year : r.years)
        fmt::format_to(std::back_inserter(nav), "<a href=\"#{}\">{}</a>", yearAnchor(year.year),
                       year.year);
    pageStart(out, "Proxy-Berichte",
              r.empty() ? std::string("Die Datenbank enthält noch keinen Monat.")
                        : fmt::format("Alle Monate der Datenbank: {}", span(r)),
              nav);
    overview(out, r);
    for (const auto& year : r.years) yearSection(out, year, pageBeside);
    pageEnd(out);
    return fmt::to_string(page);
}

}  // namespace vqrlog::report
