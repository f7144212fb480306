#pragma once
// The month report as one self-contained HTML page: inline CSS, inline SVG charts, no script
// and nothing fetched (the Content-Security-Policy says so to the browser), German texts.
// Every text that came from the logs is escaped wherever it lands.

#include <string>
#include <string_view>
#include <vector>

#include "report/month_report.h"

namespace vqrlog::report {

// The page; the same report gives the same bytes. With `subjectPagesBeside`, the users'
// ranking links each user's page and the requests without a user the page of their hosts
// (subject_page.h), which lie in the month's folder beside the page.
std::string renderPage(const MonthReport& report, bool subjectPagesBeside = false);

// The titles of the page's sections of the log kinds, in the kinds' order: "Zugriffe", ...
std::vector<std::string_view> kindSectionTitles();

}  // namespace vqrlog::report
