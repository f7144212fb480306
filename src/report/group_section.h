#pragma once
// The month page's section of the alias file's groups: a table of the groups, then a table per
// group of its members, each linked to its page when the pages lie beside.

#include <string_view>

#include "report/month_report.h"
#include "report/page_parts.h"

namespace vqrlog::report {

inline constexpr std::string_view kGroupsAnchor = "gruppen";
inline constexpr std::string_view kGroupsTitle = "Gruppen";

// Nothing when the month has no groups (no alias file, or none with a group).
void groupsSection(Out out, const MonthReport& r, bool subjectPagesBeside);

}  // namespace vqrlog::report
