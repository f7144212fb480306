#pragma once
// The year as one self-contained HTML page, by the month page's rules: inline CSS and SVG,
// nothing fetched, German texts, every text from the logs escaped.

#include <array>
#include <string>

#include "report/year_report.h"

namespace vqrlog::report {

// The page; `monthPageBeside[i]` links month i + 1 to its page, written in the same folder.
// The same report gives the same bytes.
std::string renderYearPage(const YearReport& report, const std::array<bool, 12>& monthPageBeside);

}  // namespace vqrlog::report
