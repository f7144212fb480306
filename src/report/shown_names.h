#pragma once
// Users and client hosts as the pages show them, applied to what was read before anything is
// written: under their pseudonyms when those are on, so that no real name reaches a page, a
// link or a file name; otherwise with the display name the alias file gives them. With
// pseudonyms on, display names are not shown: an alias file usually holds people's real names,
// and a display name next to a pseudonym would undo it. The groups stay, under their names.

#include "report/month_report.h"
#include "report/page_settings.h"
#include "report/subject_report.h"
#include "report/year_report.h"

namespace vqrlog::report {

// Every ranking of users or hosts of the month, the groups' members among them. Under
// pseudonyms the texts of the logs that may name a user or a host are dropped as well: the
// error messages and the rejected lines' examples.
void showNames(MonthReport& report, const PageSettings& settings);

// Every subject of the month's pages, which come ordered by the names shown.
void showNames(MonthSubjects& subjects, const PageSettings& settings);

// The year's users.
void showNames(YearReport& report, const PageSettings& settings);

}  // namespace vqrlog::report
