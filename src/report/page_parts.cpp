/*
 * Turns figures and names into HTML that is appended straight to one output buffer, so a page is
 * made by calling these functions in the order its parts appear. Text from the logs is escaped on
 * its way in, while parameters described as markup go in as they are and must arrive ready. The
 * functions for whole sections build on the smaller ones: they turn a series or a ranking into
 * bars and cells, then hand these to the chart and the table. A table has to be begun, filled and
 * ended before anything else is written, since its tags are opened and closed by separate calls.
 * No state is shared beyond the buffer and a table's own counts.
 */
#include "report/page_parts.h"

#include <fmt/compile.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>

#include "report/calendar_words.h"
#include "report/format.h"
#include "report/page_names.h"

namespace vqrlog::report {

namespace {

// The style sheet, written as a file of its own and built in.
constexpr std::string_view kStyle =
#include "page_style.inc"
    ;

}  // namespace

namespace {

// Puts title, heading, subtitle and nav into the page unescaped, so callers must pass escaped text
// or finished markup. It leaves <main> and <body> open for pageEnd() to close.
void startPage(Out out, std::string_view title, std::string_view heading, std::string_view subtitle,
               std::string_view nav, bool wide) {
    // The style sheet goes in as an argument rather than as part of the format string, because fmt
    // would read the braces of its CSS rules as placeholders. The policy has to allow inline
    // styles for the <style> element to work; scripts and outside resources fall under default-src
    // 'none'.
    fmt::format_to(out,
                   "<!DOCTYPE html>\n<html lang=\"de-CH\">\n<head>\n<meta charset=\"utf-8\">\n"
                   "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                   "style-src 'unsafe-inline'; img-src data:\">\n"
                   "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                   "<title>{}</title>\n<style>{}</style>\n</head>\n<body{}>\n"
                   "<header><div><h1>{}</h1><p>{}</p><nav>{}</nav></div></header>\n<main>\n",
                   title, kStyle, wide ? " class=\"wide\"" : "", heading, subtitle, nav);
}

}  // namespace

// The one title lands both in <title> and in <h1>, so it must be escaped text without tags: a
// browser would show tags in <title> literally.
void pageStart(Out out, std::string_view title, std::string_view subtitle, std::string_view nav,
               bool wide) {
    startPage(out, title, title, subtitle, nav, wide);
}

// The page is never wide here. Pass `nav` as a string or string_view: a bare literal converts to
// bool more readily than to string_view and would select the overload above.
void pageStart(Out out, std::string_view title, std::string_view heading, std::string_view subtitle,
               std::string_view nav) {
    startPage(out, title, heading, subtitle, nav, false);
}

// Closes what startPage() opened, so it has to come last and once per page.
void pageEnd(Out out) {
    // The version is joined to the name by the preprocessor's literal concatenation, so
    // VQRLOG_VERSION must be a string literal.
    fmt::format_to(out,
                   "\n</main>\n<footer>Erstellt mit {}. Zahlen mit ' als Tausendertrennzeichen; "
                   "1 KB = 1'024 Bytes.</footer>\n</body>\n</html>\n",
                   "vqrlog-report " VQRLOG_VERSION);
}

// Builds a new string, for use as an argument of a larger format call; escTo() spares that string
// where the text goes directly onto the page.
std::string esc(std::string_view text) {
    return htmlEscaped(text);
}

// Each piece is appended as it is found. `out` is captured by reference and reassigned, so that
// every piece continues where the one before it ended.
void escTo(Out out, std::string_view text) {
    forEachEscapedPiece(text, [&out](std::string_view piece) {
        out = fmt::format_to(out, FMT_COMPILE("{}"), piece);
    });
}

// The check looks at the raw text, and the escaping happens inside the <bdi>, whose own tags must
// stay markup. The result must therefore not be escaped again.
std::string isolated(std::string_view text) {
    if (!holdsDirectionControl(text)) return htmlEscaped(text);
    return fmt::format("<bdi>{}</bdi>", htmlEscaped(text));
}

std::string dayLabel(int day, const MonthReport& r) {
    return fmt::format(FMT_COMPILE("{:02}.{:02}.{}"), day, r.month, r.year);
}

// A bar chart as inline SVG. The bars' heights are whole tenths of a pixel, computed in
// integers, so that the same figures always give the same bytes.
void barChart(Out out, std::string_view id, std::string_view caption, const std::vector<Bar>& bars,
              bool ofBytes) {
    // The left margin holds the scale's largest label ("999.9 MB") in the large texts of a
    // phone's screen; the bottom one the bars' labels. A few bars (the months) stand wider
    // apart, so that their labels ("Mär") keep apart too.
    constexpr int kLeft = 124, kTop = 10, kPlot = 150;
    // Up to 12 bars, a year's months, get the wide step of 30; from 13 on the step is 22. Twelve
    // bars make a drawing 124 + 12 * 30 + 4 = 488 units wide, 31 days one of 124 + 31 * 22 + 4 =
    // 810.
    constexpr std::size_t kManyBars = 12;
    const bool many = bars.size() > kManyBars;
    const int step = many ? 22 : 30, barWidth = many ? 16 : 22;
    const int width = kLeft + static_cast<int>(bars.size()) * step + 4;
    const int height = kTop + kPlot + 26;
    // Starting from 0 gives a chart without bars, or with zeros alone, a maximum of 0, which the
    // height's computation below tests before it divides.
    std::int64_t max = 0;
    for (const auto& bar : bars) max = std::max(max, bar.value);
    // The id also names the caption as "<id>-cap" for aria-labelledby, so it must be unique on the
    // page. It is written unescaped, unlike the caption.
    fmt::format_to(out,
                   "<figure><figcaption id=\"{0}-cap\">{1}</figcaption>"
                   "<svg class=\"chart{4}\" id=\"{0}\" role=\"img\" aria-labelledby=\"{0}-cap\" "
                   "viewBox=\"0 0 {2} {3}\" xmlns=\"http://www.w3.org/2000/svg\">"
                   "<title>{1}</title>",
                   id, esc(caption), width, height, many ? " many" : "");
    // Two grid lines mark the plot's top and bottom, labelled with the largest value and 0. The
    // tallest bar thus reaches the upper line exactly.
    fmt::format_to(out,
                   "<line class=\"g\" x1=\"{0}\" y1=\"{1}\" x2=\"{2}\" y2=\"{1}\"/>"
                   "<line class=\"g\" x1=\"{0}\" y1=\"{3}\" x2=\"{2}\" y2=\"{3}\"/>"
                   "<text x=\"{4}\" y=\"{5}\" text-anchor=\"end\">{6}</text>"
                   "<text x=\"{4}\" y=\"{3}\" text-anchor=\"end\">0</text>",
                   kLeft, kTop, width - 4, kTop + kPlot, kLeft - 4, kTop + 8,
                   ofBytes ? bytesText(max) : swissNumber(max));
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const auto& bar = bars[i];
        // Scales the value to 0 to 1500 tenths; adding max / 2 before dividing rounds to the
        // nearest. With value 7 and max 9, (10500 + 4) / 9 gives 1167, a height of 116.7. The
        // product value * 1500 must fit into 64 bits, which it does up to about 6.1e15.
        const std::int64_t tenths = max > 0 ? (bar.value * kPlot * 10 + max / 2) / max : 0;
        // Centres the bar in its step, leaving 3 units on either side of a narrow bar and 4 of a
        // wide one.
        const int x = kLeft + static_cast<int>(i) * step + (step - barWidth) / 2;
        // SVG counts y downwards, so a bar is placed by its top edge: for 1167 tenths that is 1600
        // - 1167 = 433, written as 43.3. Top and height always add up to the baseline at 160.
        const std::int64_t topTenths = (kTop + kPlot) * 10 - tenths;
        // The band leaves the lines at the plot's top and bottom uncovered.
        if (bar.shaded)
            fmt::format_to(out,
                           FMT_COMPILE("<rect class=\"we\" x=\"{}\" y=\"{}\" width=\"{}\" "
                                       "height=\"{}\"/>"),
                           kLeft + static_cast<int>(i) * step, kTop + 1, step, kPlot - 2);
        // Whole part and tenth are printed as two integers with a point between them, so no
        // floating-point formatting takes part. The bar comes after its band because SVG paints
        // later elements over earlier ones.
        fmt::format_to(out,
                       FMT_COMPILE("<rect class=\"b\" x=\"{}\" y=\"{}.{}\" width=\"{}\" "
                                   "height=\"{}.{}\"><title>"),
                       x, topTenths / 10, topTenths % 10, barWidth, tenths / 10, tenths % 10);
        escTo(out, bar.title);
        fmt::format_to(out,
                       FMT_COMPILE("</title></rect><text{} x=\"{}\" y=\"{}\" "
                                   "text-anchor=\"middle\">"),
                       bar.minorLabel ? " class=\"m\"" : "", x + barWidth / 2, kTop + kPlot + 20);
        escTo(out, bar.label);
        out = fmt::format_to(out, FMT_COMPILE("</text>"));
    }
    out = fmt::format_to(out, FMT_COMPILE("</svg></figure>"));
}

// `value`, `label` and the change's text are written as they are. Just the change's title is
// escaped here, as it lands in an attribute.
void kpi(Out out, std::string_view id, std::string_view value, std::string_view label,
         const Change& change) {
    fmt::format_to(out,
                   FMT_COMPILE("<div class=\"kpi\" id=\"kpi-{}\"><div class=\"v\">{}</div>"
                               "<div class=\"l\">{}</div>"),
                   id, value, label);
    // The change stands inside the figure's box, whose closing tag follows in either case.
    if (!change.text.empty())
        fmt::format_to(out, "<div class=\"l\" id=\"change-{}\" title=\"{}\">{}</div>", id,
                       esc(change.title), change.text);
    out = fmt::format_to(out, FMT_COMPILE("</div>"));
}

// A name from the logs for a table cell; an empty one stands for "none given".
std::string nameCell(std::string_view name, std::string_view emptyText) {
    // `emptyText` is the page's own wording and is not escaped, while the name from the logs goes
    // through isolated().
    if (name.empty()) return fmt::format("<span class=\"none\">{}</span>", emptyText);
    return isolated(name);
}

// `href` is escaped for its attribute, the name by nameCell(). An empty name with a target still
// becomes a link, around the "none given" text.
std::string linkedName(std::string_view name, std::string_view emptyText, std::string_view href) {
    if (href.empty()) return nameCell(name, emptyText);
    return fmt::format("<a href=\"{}\">{}</a>", esc(href), nameCell(name, emptyText));
}

// Like logTextCell(), this adds a class and nothing more: the content has to be escaped already,
// since Table::row() writes it unchanged.
Cell numberCell(std::string content) {
    return {std::move(content), "n"};
}

Cell logTextCell(std::string content) {
    return {std::move(content), "t"};
}

// The span refers to the list's own array, which lives until the delegated constructor has
// returned. That is long enough, as the headings are written there and only their number is kept.
Table::Table(Out out, std::string_view id, std::string_view caption,
             std::initializer_list<Column> columns, TableWidth width)
    : Table(out, id, caption, std::span<const Column>(columns.begin(), columns.size()), width) {}

Table::Table(Out out, std::string_view id, std::string_view caption,
             std::span<const Column> columns, TableWidth width)
    : m_out(out), m_columns(columns.size()) {
    // Either branch opens a <div> and a <table>, both closed by end().
    if (width == TableWidth::Months)
        fmt::format_to(m_out,
                       FMT_COMPILE("<div class=\"scroll cue\"><table class=\"monthly\" id=\"{}\">"),
                       id);
    else
        fmt::format_to(m_out, FMT_COMPILE("<div class=\"scroll\"><table id=\"{}\">"), id);
    fmt::format_to(m_out, FMT_COMPILE("<caption>"));
    escTo(m_out, caption);
    fmt::format_to(m_out, FMT_COMPILE("</caption><thead><tr>"));
    for (const auto& column : columns)
        fmt::format_to(m_out, FMT_COMPILE("<th{} scope=\"col\">{}</th>"),
                       column.numeric ? " class=\"n\"" : "", column.heading);
    m_out = fmt::format_to(m_out, FMT_COMPILE("</tr></thead><tbody>"));
}

void Table::row(std::initializer_list<Cell> cells) {
    row(std::span<const Cell>(cells.begin(), cells.size()));
}

// The count is checked before anything is written, so a refused row leaves neither half a row on
// the page nor a change in m_rows.
void Table::row(std::span<const Cell> cells) {
    if (cells.size() != m_columns)
        throw std::logic_error(
            fmt::format("a row of {} cells in a table of {} columns", cells.size(), m_columns));
    m_out = fmt::format_to(m_out, FMT_COMPILE("<tr>"));
    for (const auto& cell : cells) {
        if (cell.style.empty())
            fmt::format_to(m_out, FMT_COMPILE("<td>{}</td>"), cell.content);
        else
            fmt::format_to(m_out, FMT_COMPILE("<td class=\"{}\">{}</td>"), cell.style,
                           cell.content);
    }
    m_out = fmt::format_to(m_out, FMT_COMPILE("</tr>"));
    ++m_rows;
}

// Spans the number of columns the head had. Content and style are written unescaped.
void Table::headingAcross(std::string_view content, std::string_view style) {
    fmt::format_to(m_out, "<tr><th colspan=\"{}\" class=\"{}\">{}</th></tr>", m_columns, style,
                   content);
    // Counting the heading as a row keeps end() from adding "keine" to a table that has headings
    // alone.
    ++m_rows;
}

// Must be called once after the last row: the class has no destructor that would do it, and
// without it the table and its box stay open around whatever follows.
void Table::end() {
    if (m_rows == 0)
        fmt::format_to(m_out, FMT_COMPILE("<tr><td colspan=\"{}\" class=\"none\">keine</td></tr>"),
                       m_columns);
    m_out = fmt::format_to(m_out, FMT_COMPILE("</tbody></table></div>"));
}

std::string topCaption(std::size_t rows, std::string_view what) {
    return fmt::format("Top {} {}", rows, what);
}

void moreNote(Out out, std::size_t distinct, std::size_t shown) {
    // The comparison also protects the unsigned subtraction, which would wrap round if `shown`
    // were larger. With 132 distinct names and 20 shown, the note says 112 more.
    if (distinct > shown)
        fmt::format_to(out, FMT_COMPILE("<p class=\"note\">… und {} weitere</p>"),
                       swissNumber(static_cast<std::int64_t>(distinct - shown)));
}

// Rank, name, requests, bytes and share of bytes (or of requests) in the month.
void rankingTable(Out out, std::string_view id, std::string_view caption,
                  std::string_view nameHeading, std::string_view emptyName, const Ranking& ranking,
                  const Tally& whole, bool shareOfBytes, std::string_view countHeading,
                  const LinkOf& linkOf) {
    // The order of the columns here must match the order of the cells below. Table checks their
    // number, not their meaning.
    Table table(out, id, caption,
                {{"#", true},
                 {nameHeading, false},
                 {countHeading, true},
                 {"Bytes", true},
                 {shareOfBytes ? "Anteil Bytes" : "Anteil Anfragen", true}});
    // Ranks are plain positions in the order `ranking.rows` already has, so rows with equal
    // figures still get different ranks.
    int rank = 0;
    // `linkOf` is tested first because calling an empty std::function throws. It receives the name
    // itself, not the display name, so a link does not depend on aliases. The share is taken of
    // `whole`, not of the rows shown, so a cut ranking need not add up to 100 %.
    for (const auto& row : ranking.rows)
        table.row({numberCell(std::to_string(++rank)),
                   logTextCell(linkedName(withDisplayName(row.name, row.display), emptyName,
                                          linkOf ? linkOf(row.name) : "")),
                   numberCell(swissNumber(row.count)), numberCell(bytesText(row.bytes)),
                   numberCell(shareOfBytes ? percentText(row.bytes, whole.bytes)
                                           : percentText(row.count, whole.count))});
    table.end();
    moreNote(out, ranking.distinct, ranking.rows.size());
}

// Name, count and share of `whole`.
void countTable(Out out, std::string_view id, std::string_view caption,
                std::string_view nameHeading, std::string_view countHeading,
                std::string_view emptyName, const Ranking& ranking, std::int64_t whole) {
    // Three columns without rank or link; otherwise rows, end and note follow the same order as in
    // rankingTable().
    Table table(out, id, caption, {{nameHeading, false}, {countHeading, true}, {"Anteil", true}});
    for (const auto& row : ranking.rows)
        table.row({logTextCell(nameCell(withDisplayName(row.name, row.display), emptyName)),
                   numberCell(swissNumber(row.count)), numberCell(percentText(row.count, whole))});
    table.end();
    moreNote(out, ranking.distinct, ranking.rows.size());
}

namespace {

// On a narrow screen a day chart labels the 1st, the 5th, the 10th ... only.
bool minorDay(int day) {
    return day != 1 && day % 5 != 0;
}

}  // namespace

bool isWeekend(int day, const MonthReport& r) {
    using namespace std::chrono;
    // Converting the date to sys_days gives the day count from which the weekday follows, without
    // time zone or locale: 6 March 2004 comes out as a Saturday. `std::chrono::day` is spelled out
    // because the parameter `day` hides the type.
    const weekday wd{sys_days{year{r.year} / month{static_cast<unsigned>(r.month)} /
                              std::chrono::day{static_cast<unsigned>(day)}}};
    return wd == Saturday || wd == Sunday;
}

// A per-day series as a chart with its table beside it; the weekends' days stand on a band.
void dayChartWithTable(Out out, const MonthReport& r, std::string_view id, std::string_view caption,
                       std::string_view countHeading, std::string_view unit,
                       const std::vector<std::int64_t>& counts,
                       const std::vector<std::int64_t>* bytes) {
    // Day 1 is found at index 0, so `counts`, and `bytes` unless it is null, must hold at least
    // `r.days` entries; the indexing does not check.
    std::vector<Bar> bars;
    for (int day = 1; day <= r.days; ++day) {
        const auto count = counts[static_cast<std::size_t>(day - 1)];
        bars.push_back(
            {std::to_string(day),
             fmt::format(FMT_COMPILE("{} – {}: {}"), dayLabel(day, r), unit, swissNumber(count)),
             count, isWeekend(day, r), minorDay(day)});
    }
    // Opens the pair and its left half for the charts. The half is closed and the right one opened
    // before the table starts, and the last write closes both.
    out = fmt::format_to(out, "<div class=\"pair\"><div>");
    barChart(out, id, caption, bars);
    if (bytes) {
        std::vector<Bar> byteBars;
        for (int day = 1; day <= r.days; ++day) {
            const auto value = (*bytes)[static_cast<std::size_t>(day - 1)];
            byteBars.push_back(
                {std::to_string(day),
                 fmt::format(FMT_COMPILE("{}: {}"), dayLabel(day, r), bytesText(value)), value,
                 isWeekend(day, r), minorDay(day)});
        }
        // The second chart and the table derive their ids from `id`, so "<id>-bytes" and
        // "<id>-table" must be free on the page too.
        barChart(out, fmt::format("{}-bytes", id), "Bytes pro Tag", byteBars, true);
    }
    fmt::format_to(out, "<p class=\"note\">{} hinterlegt.</p>", kWeekendDays);
    out = fmt::format_to(out, "</div><div>");
    std::vector<Column> columns = {{"Tag", false}, {countHeading, true}};
    // The column and its cell in each row depend on the same test of `bytes`. If they differed,
    // the first row would throw.
    if (bytes) columns.push_back({"Bytes", true});
    Table table(out, fmt::format("{}-table", id), caption, columns);
    std::vector<Cell> cells;
    for (int day = 1; day <= r.days; ++day) {
        const auto i = static_cast<std::size_t>(day - 1);
        cells = {{dayLabel(day, r)}, numberCell(swissNumber(counts[i]))};
        if (bytes) cells.push_back(numberCell(bytesText((*bytes)[i])));
        table.row(cells);
    }
    table.end();
    out = fmt::format_to(out, "</div></div>");
}

void hourChartsWithTable(Out out, std::string_view id, std::string_view bytesId,
                         const std::array<Tally, 24>& perHour) {
    out = fmt::format_to(out, "<div class=\"pair\"><div>");
    std::vector<Bar> requestBars, byteBars;
    // Both charts are filled in one pass. Every third hour (0, 3 ... 21) carries a main label, the
    // others a minor one, and the last hour reads "23–24 Uhr".
    for (int hour = 0; hour < 24; ++hour) {
        const auto& t = perHour[static_cast<std::size_t>(hour)];
        requestBars.push_back({std::to_string(hour),
                               fmt::format(FMT_COMPILE("{:02}–{:02} Uhr – Anfragen: {}"), hour,
                                           hour + 1, swissNumber(t.count)),
                               t.count, false, hour % 3 != 0});
        byteBars.push_back(
            {std::to_string(hour),
             fmt::format(FMT_COMPILE("{:02}–{:02} Uhr: {}"), hour, hour + 1, bytesText(t.bytes)),
             t.bytes, false, hour % 3 != 0});
    }
    barChart(out, id, "Anfragen pro Stunde des Tages", requestBars);
    barChart(out, bytesId, "Bytes pro Stunde des Tages", byteBars, true);
    out = fmt::format_to(out, "</div><div>");
    // The table's id comes from `id` alone, as it serves both charts.
    Table hours(out, fmt::format("{}-table", id), "Pro Stunde",
                {{"Stunde", false}, {"Anfragen", true}, {"Bytes", true}});
    for (int hour = 0; hour < 24; ++hour) {
        const auto& t = perHour[static_cast<std::size_t>(hour)];
        hours.row({{fmt::format("{:02}–{:02} Uhr", hour, hour + 1)},
                   numberCell(swissNumber(t.count)),
                   numberCell(bytesText(t.bytes))});
    }
    hours.end();
    out = fmt::format_to(out, "</div></div>");
}

// Keeps order and length, days without requests included, so that an index still means the same
// day when the result goes to dayChartWithTable().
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

}  // namespace vqrlog::report
