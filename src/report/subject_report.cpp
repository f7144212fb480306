#include "report/subject_report.h"

#include <algorithm>
#include <future>
#include <tuple>
#include <type_traits>
#include <unordered_map>

#include "base/datetime.h"
#include "db/tables.h"
#include "report/dated_rows.h"
#include "report/format.h"
#include "report/ranking.h"
#include "report/registrable_domain.h"
#include "report/shown_names.h"

namespace vqrlog::report {

namespace {

// Day (1..31) and hour of a stored date-time "YYYY-MM-DD HH:MM:SS", 0 for other text.
int dayOf(std::string_view stored) {
    return stored.size() < 13 ? 0 : (stored[8] - '0') * 10 + (stored[9] - '0');
}
int hourOf(std::string_view stored) {
    return stored.size() < 13 ? 0 : ((stored[11] - '0') * 10 + (stored[12] - '0')) % 24;
}

// The largest first; of equal size the earlier, then by URL, so that every backend, whatever
// order it gives the rows in, keeps the same ones.
bool largerDownload(const Download& a, const Download& b) {
    if (a.bytes != b.bytes) return a.bytes > b.bytes;
    return std::tie(a.datetime, a.url) < std::tie(b.datetime, b.url);
}

// Tallies by a number (a site's place in the month's list), in one open-addressed table: a
// user's hundred sites cost a few allocations, not a hundred, and a look-up, done for every row
// of the month, touches one or two cache lines.
class TalliesByNumber {
  public:
    Tally& operator[](std::uint32_t number) {
        if ((m_used + 1) * 2 > m_slots.size()) grow();
        const std::uint32_t key = number + 1;  // 0 marks a free slot
        const std::size_t mask = m_slots.size() - 1;
        std::size_t at = static_cast<std::uint32_t>(key * 2654435769u) >> m_shift;
        while (m_slots[at].key != key) {
            if (m_slots[at].key == 0) {
                m_slots[at].key = key;
                ++m_used;
                break;
            }
            at = (at + 1) & mask;
        }
        return m_slots[at].tally;
    }

    std::size_t size() const { return m_used; }

    // Lets go of every number `leaveOut` says.
    template <typename LeaveOut>
    void eraseIf(LeaveOut leaveOut) {
        TalliesByNumber kept;
        forEach([&](std::uint32_t number, const Tally& tally) {
            if (!leaveOut(number)) kept[number] = tally;
        });
        *this = std::move(kept);
    }

    template <typename Visit>
    void forEach(Visit visit) const {
        for (const auto& slot : m_slots)
            if (slot.key != 0) visit(slot.key - 1, slot.tally);
    }

  private:
    struct Slot {
        std::uint32_t key = 0;
        Tally tally;
    };

    void grow() {
        // A user has tens of sites: growing from fewer would copy the table several times.
        std::vector<Slot> old(m_slots.size() < 32 ? 32 : m_slots.size() * 2);
        old.swap(m_slots);
        m_shift = 32;
        for (std::size_t size = m_slots.size(); size > 1; size /= 2) --m_shift;
        m_used = 0;
        for (const auto& slot : old)
            if (slot.key != 0) (*this)[slot.key - 1] = slot.tally;
    }

    std::vector<Slot> m_slots;  // a power of two of them, at most half taken
    std::size_t m_used = 0;
    int m_shift = 32;  // of a key's Fibonacci hash, to leave as many bits as the table's size
};

// A subject's figures while the rows go by. Sites are held by their number in the month's
// list of sites: thousands of users each with a hundred sites would otherwise hold a copy of
// each site's name per user.
struct Accumulator {
    std::uint32_t number = 0;  // the user's or host's in the reading
    SubjectReport report;
    TalliesByNumber sites;
    std::unordered_map<std::uint64_t, std::int64_t> refusals;  // site << 16 | status
    TalliesByName<Tally> flags;
};
// Thousands of them grow in a vector: moved, never copied.
static_assert(std::is_nothrow_move_constructible_v<Accumulator>);

class SubjectCollector final : public SubjectCollection {
  public:
    SubjectCollector(int month, int year, const PageSettings& settings) : m_settings(settings) {
        m_month.topRows = settings.topRows;
        m_month.month = month;
        m_month.year = year;
        m_month.days = daysInMonth(year, month);
    }

    void access(const AccessRow& row) override {
        auto& a = row.user.empty() ? subject(SubjectKind::Host, row.hostNumber)
                                   : subject(SubjectKind::User, row.userNumber);
        auto& r = a.report;
        const Tally one{1, row.size};
        add(r.access, one);
        add(m_month.access, one);
        if (row.cached) add(r.cached, one);
        if (const int day = dayOf(row.datetime); day >= 1 && day <= m_month.days)
            add(r.accessPerDay[static_cast<std::size_t>(day - 1)], one);
        add(r.accessPerHour[static_cast<std::size_t>(hourOf(row.datetime))], one);
        add(a.sites[row.siteNumber], one);
        if (isRefusal(row.status)) {
            ++r.refused;
            ++a.refusals[(std::uint64_t{row.siteNumber} << 16) |
                         static_cast<std::uint64_t>(row.status)];
        }
        keepIfLarge(r.largest, row);
    }

    bool reads(LogKind kind) const override { return kind == LogKind::PA || kind == LogKind::PU; }

    void userEvent(const UserEventRow& row) override {
        auto& a = row.user.empty() ? subject(SubjectKind::Host, row.hostNumber)
                                   : subject(SubjectKind::User, row.userNumber);
        ++a.report.events;
        ++a.flags[row.flag].count;
    }

    void readingDone(const DatedNames& names) override {
        for (auto [list, numbers] :
             {std::pair{&m_users, &names.users.names()}, std::pair{&m_hosts, &names.hosts.names()}})
            for (auto& a : *list) a.report.name = (*numbers)[a.number];
        m_sites.assign(names.sites.names().begin(), names.sites.names().end());
    }

    MonthSubjects finish() override {
        nameDomains();
        m_month.users = reportsOf(m_users, m_settings.excludedUsers);
        m_month.hosts = reportsOf(m_hosts, m_settings.excludedHosts);
        showNames(m_month, m_settings);
        return std::move(m_month);
    }

  private:
    // The subject of that number in the reading, the user's or the host's.
    Accumulator& subject(SubjectKind kind, std::uint32_t number) {
        auto& places = kind == SubjectKind::User ? m_userPlaces : m_hostPlaces;
        auto& list = kind == SubjectKind::User ? m_users : m_hosts;
        if (number >= places.size()) places.resize(std::size_t{number} + 1);
        std::size_t& at = places[number];
        if (at == 0) {
            list.emplace_back();
            list.back().number = number;
            auto& report = list.back().report;
            report.kind = kind;
            report.accessPerDay.assign(static_cast<std::size_t>(m_month.days), Tally{});
            at = list.size();
        }
        return list[at - 1];
    }

    static void add(Tally& tally, const Tally& more) {
        tally.count += more.count;
        tally.bytes += more.bytes;
    }

    static void keepIfLarge(std::vector<Download>& largest, const AccessRow& row) {
        // Most rows are smaller than the smallest kept: they cost a comparison, no copy.
        if (largest.size() == kLargestDownloads) {
            const Download& smallest = largest.back();
            if (row.size < smallest.bytes) return;
            const std::string_view datetime = smallest.datetime, url = smallest.url;
            if (row.size == smallest.bytes &&
                std::tie(row.datetime, row.url) >= std::tie(datetime, url))
                return;  // not larger, as largerDownload says
        }
        Download download{std::string(row.url), std::string(row.datetime), row.size, row.status};
        largest.insert(std::upper_bound(largest.begin(), largest.end(), download, largerDownload),
                       std::move(download));
        if (largest.size() > kLargestDownloads) largest.pop_back();
    }

    // The domain of every site of the month, each looked up once; and whether the settings
    // leave the site out.
    void nameDomains() {
        TalliesByName<std::size_t> index;
        m_siteDomain.reserve(m_sites.size());
        for (const auto& site : m_sites) {
            m_siteExcluded.push_back(m_settings.excludedSites.matches(site));
            m_anySiteExcluded = m_anySiteExcluded || m_siteExcluded.back();
            std::size_t& number = index[registrableDomain(site)];
            if (number == 0) {
                m_domains.push_back(registrableDomain(site));
                number = m_domains.size();
            }
            m_siteDomain.push_back(static_cast<std::uint32_t>(number - 1));
        }
    }

    // What ranking() sorts, kept from one ranking to the next by each thread that ranks.
    struct NamedTally {
        std::string_view name;
        Tally tally;
    };
    using RankingScratch = std::vector<NamedTally>;

    // The first of `tallies` (by number in `names`) by `order`. Ranked by number, so that only
    // the names kept are copied: thousands of users each with a hundred sites would otherwise
    // copy every site's name four times over.
    Ranking ranking(const TalliesByNumber& tallies, const std::vector<std::string>& names,
                    RankedBy order, RankingScratch& all) const {
        all.clear();
        tallies.forEach([&](std::uint32_t number, const Tally& tally) {
            all.push_back({names[number], tally});
        });
        keepFirst(all, order, m_settings.topRows, [](const NamedTally& row) { return row.tally; });
        Ranking top;
        top.distinct = tallies.size();
        top.rows.reserve(all.size());
        for (const auto& row : all)
            top.rows.push_back({std::string(row.name), row.tally.count, row.tally.bytes});
        return top;
    }

    // The report of one subject, its rankings cut from its tallies.
    SubjectReport reportOf(Accumulator& a, RankingScratch& scratch) const {
        auto& r = a.report;
        // Most folders leave no site out: a user's table is then kept as it is.
        if (m_anySiteExcluded)
            a.sites.eraseIf([&](std::uint32_t site) { return m_siteExcluded[site]; });
        std::erase_if(a.refusals,
                      [&](const auto& refusal) { return m_siteExcluded[refusal.first >> 16]; });
        r.sitesByRequests = ranking(a.sites, m_sites, RankedBy::Count, scratch);
        r.sitesByBytes = ranking(a.sites, m_sites, RankedBy::Bytes, scratch);
        TalliesByNumber domains;
        a.sites.forEach([&](std::uint32_t site, const Tally& tally) {
            add(domains[m_siteDomain[site]], tally);
        });
        r.domainsByRequests = ranking(domains, m_domains, RankedBy::Count, scratch);
        r.domainsByBytes = ranking(domains, m_domains, RankedBy::Bytes, scratch);
        for (const auto& [key, count] : a.refusals)
            r.refusals.push_back(
                {m_sites[key >> 16], static_cast<std::int64_t>(key & 0xFFFF), count});
        std::sort(r.refusals.begin(), r.refusals.end(), [](const Refusal& x, const Refusal& y) {
            return std::tie(y.count, x.site, x.status) < std::tie(x.count, y.site, y.status);
        });
        r.refusalsDistinct = r.refusals.size();
        if (r.refusals.size() > m_settings.topRows) r.refusals.resize(m_settings.topRows);
        r.eventsByFlag.distinct = a.flags.size();
        for (const auto& [flag, tally] : a.flags)
            r.eventsByFlag.rows.push_back({flag, tally.count, 0});
        keepFirst(r.eventsByFlag.rows, RankedBy::Count, m_settings.topRows, [](const Ranked& row) {
            return Tally{row.count, row.bytes};
        });
        SubjectReport report = std::move(r);
        a = Accumulator{};
        return report;
    }

    // The subjects' reports by name, each subject's own tallies let go once ranked. A month's
    // thousands of users are ranked on two threads, each taking every other one.
    std::vector<SubjectReport> reportsOf(std::vector<Accumulator>& list,
                                         const NamePatterns& excluded) const {
        std::vector<std::pair<std::string_view, std::size_t>> byName;
        for (std::size_t at = 0; at < list.size(); ++at)
            if (!excluded.matches(list[at].report.name))
                byName.emplace_back(list[at].report.name, at);
        std::sort(byName.begin(), byName.end());
        std::vector<SubjectReport> reports(byName.size());
        const auto reportEvery = [&](std::size_t first, std::size_t step) {
            RankingScratch scratch;
            for (std::size_t i = first; i < byName.size(); i += step)
                reports[i] = reportOf(list[byName[i].second], scratch);
        };
        constexpr std::size_t kWorthASecondThread = 256;
        if (byName.size() < kWorthASecondThread) {
            reportEvery(0, 1);
        } else {
            auto second =
                std::async(std::launch::async, reportEvery, std::size_t{1}, std::size_t{2});
            reportEvery(0, 2);
            second.get();
        }
        list.clear();
        return reports;
    }

    const PageSettings& m_settings;
    MonthSubjects m_month;
    // By a user's or host's number in the reading: 1 + the subject's place in its list, or 0.
    std::vector<std::size_t> m_userPlaces, m_hostPlaces;
    std::vector<Accumulator> m_users, m_hosts;
    std::vector<std::string> m_sites;         // by their number in the reading
    std::vector<std::uint32_t> m_siteDomain;  // each site's place in m_domains
    std::vector<bool> m_siteExcluded;         // each site's: left out of the rankings
    bool m_anySiteExcluded = false;
    std::vector<std::string> m_domains;
};

}  // namespace

std::unique_ptr<SubjectCollection> subjectCollection(int month, int year,
                                                     const PageSettings& settings) {
    return std::make_unique<SubjectCollector>(month, year, settings);
}

MonthSubjects collectSubjects(QueryDatabase& database, int month, int year,
                              const PageSettings& settings) {
    const auto collection = subjectCollection(month, year, settings);
    DatedRowSink* const sinks[] = {collection.get()};
    const auto span = monthSpan(month, year);
    readDatedRows(database, span.from, span.to, sinks);
    return collection->finish();
}

}  // namespace vqrlog::report
