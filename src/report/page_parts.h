#pragma once
// The pieces the report's pages are made of: escaped text, numbers in tables, bar charts as
// inline SVG, key figures. Every text from the logs passes esc() wherever it lands.

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "report/month_report.h"

namespace vqrlog::report {

using Out = std::back_insert_iterator<std::string>;

std::string esc(std::string_view text);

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

// A column of a table: its heading, and whether it holds numbers (aligned right).
struct Column {
    const char* heading;
    bool numeric;
};

// A table's start up to its body; tableEnd closes it, with a row saying "none" when empty.
void tableHead(Out out, std::string_view id, std::string_view caption,
               std::initializer_list<Column> columns);

void tableEnd(Out out, std::size_t columns, bool empty);

// "and 12 more" under a ranking cut to its first rows.
void moreNote(Out out, const Ranking& ranking);

// Rank, name, requests, bytes and share of bytes (or of requests) in the month.
void rankingTable(Out out, std::string_view id, std::string_view caption, const char* nameHeading,
                  std::string_view emptyName, const Ranking& ranking, const Tally& whole,
                  bool shareOfBytes, const char* countHeading = "Anfragen");

// Name, count and share of `whole`.
void countTable(Out out, std::string_view id, std::string_view caption, const char* nameHeading,
                const char* countHeading, std::string_view emptyName, const Ranking& ranking,
                std::int64_t whole);

// Whether the day of the month falls on a Saturday or a Sunday, by the calendar alone.
bool isWeekend(int day, const MonthReport& r);

// A per-day series as a chart with its table beside it; the weekends' days stand on a band.
void dayChartWithTable(Out out, const MonthReport& r, std::string_view id, std::string_view caption,
                       const char* countHeading, const char* unit,
                       const std::vector<std::int64_t>& counts,
                       const std::vector<std::int64_t>* bytes);

// The counts, and the bytes, of a per-day series.
std::vector<std::int64_t> counts(const std::vector<Tally>& tallies);
std::vector<std::int64_t> bytes(const std::vector<Tally>& tallies);

}  // namespace vqrlog::report
