#pragma once
// The index of a folder of pages as one self-contained HTML page, by the month page's rules:
// inline CSS, nothing fetched, no script, German texts. It lists every year and month the
// database holds with their key figures, and links the pages that lie beside it.

#include <functional>
#include <string>
#include <string_view>

#include "report/index_report.h"

namespace vqrlog::report {

// "index.html": the page a web server shows for the folder.
std::string indexPageFile();

// Whether a page of that file name (a month's or a year's) lies beside the index.
using PageBeside = std::function<bool(std::string_view file)>;

// The page; a month or year links its page only where `pageBeside` says it lies there, so that
// every link resolves. The same report gives the same bytes.
std::string renderIndexPage(const IndexReport& report, const PageBeside& pageBeside);

}  // namespace vqrlog::report
