#pragma once
// The page of one user of a month (or of one client host, for the requests without a user),
// and the page that lists those hosts; both written beside the month page into its folder of
// such pages, linking back to it. Self-contained, no script, like the month page.

#include <fmt/format.h>

#include <string>

#include "report/subject_report.h"

namespace vqrlog::report {

// The page of `subject`; the same figures give the same bytes.
std::string renderSubjectPage(const SubjectReport& subject, const MonthSubjects& month);
// The same into `page`, emptied first: thousands of pages made one after the other reuse it.
void renderSubjectPage(fmt::memory_buffer& page, const SubjectReport& subject,
                       const MonthSubjects& month);

// The client hosts of requests without a user, each linking its page. A page is written for
// every user and host with requests; one with user-log events only has none.
std::string renderHostsPage(const MonthSubjects& month);

}  // namespace vqrlog::report
