#pragma once
// The pages of months the retention let go from the database. They name users, hosts and sites
// as the rows did, so a folder of pages kept on a schedule lets them go as the database does.

#include <filesystem>
#include <string>

#include "base/calendar_month.h"
#include "base/result.h"

namespace vqrlog::report {

// Removes from `folder` the pages of every month before `firstKept`: the month page and its
// folder of users' and hosts' pages, and the year page of every year before firstKept's. Only
// files of the names vqrlog-report writes go, never through a link; a month's folder that holds
// anything else stays, with that. The number of files removed, or what failed.
Result<std::size_t> removePagesBefore(const std::filesystem::path& folder, CalendarMonth firstKept);

}  // namespace vqrlog::report
