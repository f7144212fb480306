#pragma once
// The month page's section of refused requests (status 400 to 599): per day, by status, by user
// and by site.

#include "report/month_report.h"
#include "report/page_parts.h"

namespace vqrlog::report {

// The section's anchor and its word in the navigation.
inline constexpr std::string_view kRefusalsAnchor = "abweisungen";
inline constexpr std::string_view kRefusalsTitle = "Abweisungen";

void refusalsSection(Out out, const MonthReport& r);

}  // namespace vqrlog::report
