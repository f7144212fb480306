#pragma once
// The month report as one self-contained HTML page: inline CSS, inline SVG charts, no script
// and nothing fetched (the Content-Security-Policy says so to the browser), German texts.
// Every text that came from the logs is escaped wherever it lands.

#include <string>

#include "report/month_report.h"

namespace vqrlog::report {

// The page; the same report gives the same bytes.
std::string renderPage(const MonthReport& report);

}  // namespace vqrlog::report
