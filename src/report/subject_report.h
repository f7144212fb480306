#pragma once
// The figures of every user's page of a month, and of every client host's for the requests
// without a user, gathered in one pass over the month's access rows and one over its user-log
// rows: never a query per user.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "report/month_report.h"
#include "report/page_names.h"

namespace vqrlog::report {

inline constexpr std::size_t kLargestDownloads = 10;

// One request of the largest ones.
struct Download {
    std::string url;
    std::string datetime;  // as stored
    std::int64_t bytes = 0;
    std::int64_t status = 0;
};

// Refused requests (status 400 to 599) of one site with one status.
struct Refusal {
    std::string site;
    std::int64_t status = 0;
    std::int64_t count = 0;
};

// What a user's (or a host's) page shows.
struct SubjectReport {
    SubjectKind kind = SubjectKind::User;
    std::string name;     // the user, or the host of requests without one; or its pseudonym
    std::string display;  // its display name from the alias file, or empty

    Tally access;
    Tally cached;
    std::vector<Tally> accessPerDay;  // MonthReport::days entries
    std::array<Tally, 24> accessPerHour{};
    Ranking sitesByRequests;
    Ranking sitesByBytes;
    Ranking domainsByRequests;  // the sites' registrable domains
    Ranking domainsByBytes;
    std::vector<Download> largest;  // by bytes, at most kLargestDownloads
    std::int64_t refused = 0;
    std::vector<Refusal> refusals;  // by count, at most MonthSubjects::topRows
    std::size_t refusalsDistinct = 0;
    std::int64_t events = 0;  // user-log rows of the user
    Ranking eventsByFlag;
};

struct MonthSubjects {
    int month = 0;
    int year = 0;
    int days = 0;
    std::size_t topRows = kDefaultTopRows;  // the rankings' rows, as the settings say
    Tally access;                           // the whole month, for the users' shares
    std::vector<SubjectReport> users;       // by name, byte by byte
    std::vector<SubjectReport> hosts;       // of requests without a user, by name
};

// Tallies a month's users' and hosts' figures as readDatedRows hands the rows over (a sink of
// it), as collectSubjects says.
class SubjectCollection : public DatedRowSink {
  public:
    virtual MonthSubjects finish() = 0;
};
std::unique_ptr<SubjectCollection> subjectCollection(int month, int year,
                                                     const PageSettings& settings);

// Reads the month's access and user-log rows once each. The users and hosts `settings` leave
// out of the rankings get no page; the sites they leave out count in no ranking of a page; and
// with pseudonyms on every subject comes under its pseudonym. Throws QueryError.
MonthSubjects collectSubjects(QueryDatabase& database, int month, int year,
                              const PageSettings& settings = {});

}  // namespace vqrlog::report
