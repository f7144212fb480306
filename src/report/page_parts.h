#pragma once
// The pieces the report's pages are made of: escaped text, tables that know their columns,
// bar charts as inline SVG, key figures. Every text from the logs passes esc() wherever it
// lands.

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/month_report.h"

namespace vqrlog::report {

// Pages are written into a buffer of fmt's own, which grows without clearing what it adds.
using Out = fmt::appender;

std::string esc(std::string_view text);
// The same, written onto the page.
void escTo(Out out, std::string_view text);

// A text from the logs for the page's content (not an attribute): escaped, and isolated in
// <bdi> when it holds a character that sets the direction of what follows (a right-to-left
// override, say), so that it turns only itself around, never the rest of its cell. Any other
// text comes as esc() gives it.
std::string isolated(std::string_view text);

// A page's start: the head with the style sheet and the Content-Security-Policy, and the
// header with the title, the subtitle and the navigation (both markup), up to <main>. A wide
// page's content takes the window's width, where a page of text reads better in a column.
void pageStart(Out out, std::string_view title, std::string_view subtitle, std::string_view nav,
               bool wide = false);
// The same with a heading of its own (markup) where the title, which can hold no markup (no
// <bdi>), must differ from it.
void pageStart(Out out, std::string_view title, std::string_view heading, std::string_view subtitle,
               std::string_view nav);
// The footer and the page's end.
void pageEnd(Out out);

// "05.03.2004"
std::string dayLabel(int day, const MonthReport& r);

struct Bar {
    std::string label;  // under the bar
    std::string title;  // the bar's own title: what it stands for, with its number
    std::int64_t value = 0;
    bool shaded = false;      // stands on a light band, as a day of a weekend does
    bool minorLabel = false;  // its label is left out on a narrow screen
};

// A bar chart as inline SVG. The bars' heights are whole tenths of a pixel, computed in
// integers, so that the same figures always give the same bytes. The chart scales with the
// page's column, its texts with it: a chart of many bars (a month's days) shrinks most on a
// phone, so there its texts are drawn larger and only its main labels shown.
void barChart(Out out, std::string_view id, std::string_view caption, const std::vector<Bar>& bars,
              bool ofBytes = false);

// A key figure's change against another month: the text shown under the figure, and that
// month's figure as the text's title.
struct Change {
    std::string text;   // "+12.3 %"; nothing is shown when empty
    std::string title;  // "Februar 2004: 1'100"
};

// A key figure of the overview: the value large, its label under it, and under that its
// change, when there is one.
void kpi(Out out, std::string_view id, std::string_view value, std::string_view label,
         const Change& change = {});

// A name from the logs for a table cell; an empty one stands for "none given".
std::string nameCell(std::string_view name, std::string_view emptyText);

// A column of a table: its heading (markup), and whether it holds numbers (aligned right).
struct Column {
    std::string_view heading;
    bool numeric;
};

// A cell of a table's row: its content (markup), and its class, if any.
struct Cell {
    std::string content;
    std::string_view style = {};  // "n" a number, "t" a text from the logs, "file" a file's name
};
// A number, aligned right and never broken.
Cell numberCell(std::string content);
// A text from the logs, which may break anywhere: a long name must not widen the table.
Cell logTextCell(std::string content);

// How a table stands on the page: in the page's column; or, with a column per month, in
// smaller type, scrolling in its box where the window is too narrow, with a shadow at the edge
// that says there is more.
enum class TableWidth { Column, Months };

// A table, written row by row after its head. It knows its columns from the head: a row of
// more or fewer cells is a fault of the page's code, thrown as std::logic_error so that the
// tests and the fuzz target find it, never written as cells under the wrong headings.
class Table {
  public:
    // Writes the table's start up to its body.
    Table(Out out, std::string_view id, std::string_view caption,
          std::initializer_list<Column> columns, TableWidth width = TableWidth::Column);
    Table(Out out, std::string_view id, std::string_view caption, std::span<const Column> columns,
          TableWidth width = TableWidth::Column);

    // A row of one cell per column.
    void row(std::initializer_list<Cell> cells);
    void row(std::span<const Cell> cells);

    // A heading row across every column, such as a folder above its files.
    void headingAcross(std::string_view content, std::string_view style);

    // Closes the table; one without rows says so in a row of its own.
    void end();

  private:
    Out m_out;
    std::size_t m_columns;   // as the head said them
    std::size_t m_rows = 0;  // written so far, headings across included
};

// The caption of a ranking cut to `rows`: "Top 20 Benutzer nach Bytes".
std::string topCaption(std::size_t rows, std::string_view what);

// "and 12 more" under a ranking cut to its first `shown` of `distinct` rows.
void moreNote(Out out, std::size_t distinct, std::size_t shown);

// A name's link target on a page (a relative URL, escaped where it lands), or "" for none.
using LinkOf = std::function<std::string(std::string_view name)>;

// Rank, name (with its display name), requests, bytes and share of bytes (or of requests) in
// the month; with `linkOf`, each name links where it says.
void rankingTable(Out out, std::string_view id, std::string_view caption,
                  std::string_view nameHeading, std::string_view emptyName, const Ranking& ranking,
                  const Tally& whole, bool shareOfBytes, std::string_view countHeading = "Anfragen",
                  const LinkOf& linkOf = {});

// A name's cell content (nameCell) as a link to `href`, or without one when `href` is empty.
std::string linkedName(std::string_view name, std::string_view emptyText, std::string_view href);

// Name, count and share of `whole`.
void countTable(Out out, std::string_view id, std::string_view caption,
                std::string_view nameHeading, std::string_view countHeading,
                std::string_view emptyName, const Ranking& ranking, std::int64_t whole);

// Whether the day of the month falls on a Saturday or a Sunday, by the calendar alone.
bool isWeekend(int day, const MonthReport& r);

// A per-day series as a chart with its table beside it; the weekends' days stand on a band.
void dayChartWithTable(Out out, const MonthReport& r, std::string_view id, std::string_view caption,
                       std::string_view countHeading, std::string_view unit,
                       const std::vector<std::int64_t>& counts,
                       const std::vector<std::int64_t>* bytes);

// Requests and bytes per hour of the day as two charts (`id`, `bytesId`) with their table
// ("<id>-table") beside them.
void hourChartsWithTable(Out out, std::string_view id, std::string_view bytesId,
                         const std::array<Tally, 24>& perHour);

// The counts, and the bytes, of a per-day series.
std::vector<std::int64_t> counts(const std::vector<Tally>& tallies);
std::vector<std::int64_t> bytes(const std::vector<Tally>& tallies);

}  // namespace vqrlog::report
