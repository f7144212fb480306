#pragma once
// The year as one self-contained HTML page, by the month page's rules: inline CSS and SVG,
// nothing fetched, German texts, every text from the logs escaped.

#include <array>
#include <string>
#include <vector>

#include "report/page_parts.h"
#include "report/year_report.h"

namespace vqrlog::report {

// A table of months' figures, as the year page and the index show them: the columns, and a
// row's cells after its label.
inline constexpr std::array<Column, 8> kMonthFigureColumns = {{{"Monat", false},
                                                               {"Anfragen", true},
                                                               {"Bytes", true},
                                                               {"Benutzer", true},
                                                               {"Cache-Treffer", true},
                                                               {"Verbindungen", true},
                                                               {"Fehler", true},
                                                               {"Abgewiesen", true}}};
std::vector<Cell> monthFigureCells(std::string label, const MonthFigures& figures);

// The page; `monthPageBeside[i]` links month i + 1 to its page, written in the same folder.
// The same report gives the same bytes.
std::string renderYearPage(const YearReport& report, const std::array<bool, 12>& monthPageBeside);

}  // namespace vqrlog::report
