// The report's whole page from a month whose every text came from the fuzzer (users, hosts,
// sites, flags, servers, messages, rejected lines, the ledger's files), with the month before
// or without: the page is stored text without control characters, and its markup (every tag
// with its attributes' names) is the same as that of the same month with each text replaced
// by "x" (a file's path by its separators and a placeholder for each name between them, as
// the files are grouped by folder): no log text changes it, but for the <bdi> that isolates a
// text holding a direction control, outside of which no such character stands. The same for a
// user's (or a host's) page of the month and the page of hosts, from the input left over.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/text.h"
#include "fuzz_support.h"
#include "report/format.h"
#include "report/html_page.h"
#include "report/month_report.h"
#include "report/subject_page.h"
#include "report/subject_report.h"

using namespace vqrlog;
using namespace vqrlog::report;

namespace {

// Builds the month from the input; with `placeholders`, each text that isn't empty is "x".
class MonthFromInput {
  public:
    MonthFromInput(const std::uint8_t* data, std::size_t size, bool placeholders)
        : m_input(data, size), m_placeholders(placeholders) {}

    MonthReport month() {
        MonthReport r;
        r.month = m_input.byte() % 12 + 1;
        r.year = 1998 + m_input.byte() % 8;
        r.days = 31;
        r.access = tally();
        r.cached = tally();
        for (int day = 0; day < r.days; ++day) {
            r.accessPerDay.push_back(tally());
            r.userEventsPerDay.push_back(number());
            r.connectionsPerDay.push_back(tally());
            r.errorsPerDay.push_back(number());
        }
        for (auto& hour : r.accessPerHour) hour = tally();
        for (Ranking* ranking :
             {&r.users, &r.hosts, &r.sitesByRequests, &r.sitesByBytes, &r.statusCodes, &r.methods,
              &r.flags, &r.logins, &r.failedByUser, &r.failedByHost, &r.servers, &r.messages})
            *ranking = this->ranking();
        r.distinctUsers = m_input.byte();
        r.userEvents = number();
        r.loginEvents = number();
        r.failedLogins = number();
        r.connections = tally();
        for (int i = m_input.byte() % 4; i > 0; --i)
            r.protocolPorts.push_back({text(), number(), tally()});
        r.protocolPortsDistinct = r.protocolPorts.size() + m_input.byte() % 2;
        r.errors = number();
        r.rejected = number();
        for (int i = m_input.byte() % 4; i > 0; --i) {
            RejectGroup group{text(), text(), number(), {}};
            for (int k = m_input.byte() % 4; k > 0; --k)
                group.examples.push_back({text(), number(), text()});
            r.rejects.push_back(std::move(group));
        }
        r.zeroDateTimeRows = number();
        const auto ledger = m_input.byte() % 3;
        r.ledgerKept = ledger > 0;
        if (ledger == 2) {
            // In the order the corpus was made in: the texts, the rejects, the rows.
            db::LedgerMonth import;
            import.firstStarted = text();
            import.lastFinished = text();
            import.program = text();
            import.version = text();
            import.login = text();
            import.rejected = number();
            for (auto& rows : import.rows) rows = number();
            for (int i = m_input.byte() % 4; i > 0; --i) {
                // The texts first, then the numbers: the order the corpus was made in.
                db::LedgerFile file;
                file.path = path();
                file.kind = text();
                file.modified = text();
                file.sha256 = text();
                file.firstDateTime = text();
                file.lastDateTime = text();
                file.size = number();
                file.rows = number();
                file.rejects = number();
                import.files.push_back(std::move(file));
            }
            import.runs = 1 + m_input.byte() % 3;
            r.import = std::move(import);
        }
        // Last, so that the corpus made before it reads as it did: the month before, when held.
        if (m_input.byte() % 2 == 1) {
            PreviousMonth previous{
                r.month == 1 ? 12 : r.month - 1, r.month == 1 ? r.year - 1 : r.year, {}};
            auto& f = previous.figures;
            f.access = tally();
            f.cached = tally();
            for (std::int64_t* figure :
                 {&f.users, &f.hosts, &f.connections, &f.userEvents, &f.errors, &f.rejected})
                *figure = number();
            r.previous = previous;
        }
        // Later still: the refused requests and the domains.
        r.refusals.tally = tally();
        for (int day = 0; day < r.days; ++day) r.refusals.perDay.push_back(number());
        for (Ranking* ranking : {&r.refusals.byStatus, &r.refusals.byUser, &r.refusals.bySite,
                                 &r.domainsByRequests, &r.domainsByBytes})
            *ranking = this->ranking();
        // Later still: the alias file's groups, with display names, and the pseudonyms' notes.
        for (int i = m_input.byte() % 3; i > 0; --i) {
            Group group{text(), tally(), {}, 0};
            for (int j = m_input.byte() % 3; j > 0; --j) {
                const auto kind = m_input.byte() % 2 == 0 ? SubjectKind::User : SubjectKind::Host;
                group.members.push_back({kind, {text(), number(), number(), text()}});
            }
            group.distinct = group.members.size() + m_input.byte() % 2;
            r.groups.push_back(std::move(group));
        }
        r.pseudonymous = m_input.byte() % 2 == 1;
        return r;
    }

    // A user's page, or a host's, of the same month, from the input that is left.
    SubjectReport subject() {
        SubjectReport s;
        s.kind = m_input.byte() % 2 == 0 ? SubjectKind::User : SubjectKind::Host;
        s.name = text();
        s.access = tally();
        s.cached = tally();
        for (int day = 0; day < 31; ++day) s.accessPerDay.push_back(tally());
        for (auto& hour : s.accessPerHour) hour = tally();
        for (Ranking* ranking : {&s.sitesByRequests, &s.sitesByBytes, &s.domainsByRequests,
                                 &s.domainsByBytes, &s.eventsByFlag})
            *ranking = this->ranking();
        for (int i = m_input.byte() % 4; i > 0; --i)
            s.largest.push_back({text(), text(), number(), number()});
        s.refused = number();
        for (int i = m_input.byte() % 4; i > 0; --i)
            s.refusals.push_back({text(), number(), number()});
        s.refusalsDistinct = s.refusals.size() + m_input.byte() % 2;
        s.events = number();
        return s;
    }

  private:
    // A text as the database holds it.
    std::string text() {
        std::string scratch;
        std::string stored(storedText(m_input.text(), scratch));
        if (m_placeholders && !stored.empty()) return "x";
        return stored;
    }
    // A file's path as the database holds it. The page groups files by folder, so the
    // placeholder keeps the separators, and each name between them stands for itself: equal
    // folders stay equal and different ones different.
    std::string path() {
        std::string scratch;
        std::string stored(storedText(m_input.text(), scratch));
        if (!m_placeholders) return stored;
        std::string out, name;
        const auto putName = [&] {
            if (name.empty()) return;
            const auto known = m_names.try_emplace(name, m_names.size()).first;
            out += 'x';
            out += std::to_string(known->second);
            name.clear();
        };
        for (const char c : stored) {
            if (c != '/' && c != '\\') {
                name += c;
                continue;
            }
            putName();
            out += c;
        }
        putName();
        return out;
    }
    std::int64_t number() { return m_input.twoBytes(); }
    Tally tally() { return {number(), std::int64_t{m_input.byte()} << 20}; }
    Ranking ranking() {
        Ranking ranking;
        for (int i = m_input.byte() % 4; i > 0; --i)
            ranking.rows.push_back({text(), number(), number()});
        ranking.distinct = ranking.rows.size() + m_input.byte() % 2;
        return ranking;
    }

    fuzz::Input m_input;
    bool m_placeholders;                         // each text that isn't empty is "x"
    std::map<std::string, std::size_t> m_names;  // a path's names by their placeholders' numbers
};

// The page's markup: each tag with its attributes' names, their values and the text between
// tags left out.
std::string markup(std::string_view page) {
    std::string out;
    bool inTag = false;
    char quote = 0;  // the quote of the attribute value being read, or 0
    for (const char c : page) {
        if (!inTag) {
            if (c == '<') {
                inTag = true;
                out += c;
            }
            continue;
        }
        if (quote) {
            if (c == quote) {
                quote = 0;
                out += c;
            }
            continue;
        }
        if (c == '"' || c == '\'') quote = c;
        if (c == '>') inTag = false;
        out += c;
    }
    FUZZ_CHECK(!inTag && !quote, "every tag and attribute value is closed");
    return out;
}

// `markup` without the <bdi> tags that isolate a text.
std::string withoutIsolates(std::string text) {
    for (const std::string_view tag : {"<bdi>", "</bdi>"})
        for (auto at = text.find(tag); at != std::string::npos; at = text.find(tag, at))
            text.erase(at, tag.size());
    return text;
}

// The page's text between tags that stands in no <bdi>.
std::string unisolatedText(std::string_view page) {
    std::string out;
    int depth = 0;
    for (std::size_t i = 0; i < page.size();) {
        if (page[i] == '<') {
            const std::size_t end = page.find('>', i);  // attribute values hold no ">"
            const std::string_view tag = page.substr(i, end - i + 1);
            if (tag == "<bdi>") ++depth;
            if (tag == "</bdi>") --depth;
            i = end == std::string_view::npos ? page.size() : end + 1;
            continue;
        }
        if (depth == 0) out += page[i];
        ++i;
    }
    return out;
}

// The page's text after its <title>, which holds no markup and so no <bdi>: a direction control
// there turns the window's title, not the page.
std::string_view afterTitle(std::string_view page) {
    const auto end = page.find("</title>");
    return end == std::string_view::npos ? page : page.substr(end);
}

void checkPage(const std::string& page, const std::string& plain) {
    FUZZ_CHECK(isStoredText(page), "the page is UTF-8 without NUL");
    for (std::size_t i = 0; i < page.size(); ++i) {
        const auto c = static_cast<unsigned char>(page[i]);
        FUZZ_CHECK((c >= 0x20 && c != 0x7F) || c == '\t' || c == '\n' || c == '\f' || c == '\r',
                   "no C0 control character or DEL in the page");
        if (c == 0xC2 && i + 1 < page.size())
            FUZZ_CHECK(static_cast<unsigned char>(page[i + 1]) > 0x9F,
                       "no C1 control character in the page");
    }
    FUZZ_CHECK(withoutIsolates(markup(page)) == markup(plain),
               "log text leaves the page's markup as it is");
    FUZZ_CHECK(!holdsDirectionControl(unisolatedText(afterTitle(page))),
               "a direction control in a text turns only that text");
}

// A month page (linking its users' pages or not), a user's or host's page, and the page of hosts
// from the same input.
MonthSubjects subjectsOf(MonthFromInput& input, const MonthReport& month) {
    MonthSubjects subjects;
    subjects.month = month.month;
    subjects.year = month.year;
    subjects.days = month.days;
    subjects.access = month.access;
    subjects.hosts.push_back(input.subject());
    return subjects;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MonthFromInput real(data, size, false), placeholders(data, size, true);
    const auto month = real.month();
    const auto plainMonth = placeholders.month();
    const bool linked = month.month % 2 == 0;
    checkPage(renderPage(month, linked), renderPage(plainMonth, linked));
    const auto subjects = subjectsOf(real, month);
    const auto plainSubjects = subjectsOf(placeholders, plainMonth);
    checkPage(renderSubjectPage(subjects.hosts[0], subjects),
              renderSubjectPage(plainSubjects.hosts[0], plainSubjects));
    checkPage(renderHostsPage(subjects), renderHostsPage(plainSubjects));
    return 0;
}
