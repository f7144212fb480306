#pragma once
// The month report as one self-contained HTML page: inline CSS, inline SVG charts, no script
// and nothing fetched (the Content-Security-Policy says so to the browser), German texts.
// Every text that came from the logs is escaped wherever it lands.

#include <string>
#include <string_view>

#include "report/month_report.h"

namespace vqrlog::report {

// "März"
std::string monthName(int month);

// "März 2004"
std::string monthTitle(int month, int year);

// The month page's file name, "vqrlog-2004-03.html": the program's default, and what the year
// page links to.
std::string monthPageFile(int month, int year);

// The page; the same report gives the same bytes.
std::string renderPage(const MonthReport& report);

}  // namespace vqrlog::report
