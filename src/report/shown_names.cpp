#include "report/shown_names.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "report/ranking.h"

namespace vqrlog::report {

namespace {

// Gives names their shown form, each pseudonym computed once however often its name shows.
class Namer {
  public:
    explicit Namer(const PageSettings& settings) : m_settings(settings) {}

    bool pseudonymous() const { return m_settings.pseudonyms.has_value(); }

    // `name` as shown, and its display name (empty for none).
    void apply(std::string& name, std::string& display) {
        if (name.empty()) return;
        if (pseudonymous()) {
            auto found = m_pseudonyms.find(name);
            if (found == m_pseudonyms.end())
                found = m_pseudonyms.emplace(name, m_settings.pseudonyms->of(name)).first;
            name = found->second;
            display.clear();
            return;
        }
        if (const Alias* alias = m_settings.aliases.find(name); alias && !alias->display.empty())
            display = alias->display;
    }

    // Each row of `ranking`, ordered again: equal figures were ordered by the real names,
    // which that order would give away.
    void apply(Ranking& ranking, RankedBy order) {
        for (auto& row : ranking.rows) apply(row.name, row.display);
        if (pseudonymous())
            keepFirst(ranking.rows, order, SIZE_MAX, [](const Ranked& row) {
                return Tally{row.count, row.bytes};
            });
    }

  private:
    const PageSettings& m_settings;
    std::unordered_map<std::string, std::string> m_pseudonyms;  // by real name
};

}  // namespace

void showNames(MonthReport& r, const PageSettings& settings) {
    Namer namer(settings);
    if (!namer.pseudonymous() && settings.aliases.empty()) return;
    for (auto [ranking, order] :
         {std::pair{&r.users, RankedBy::Bytes}, std::pair{&r.hosts, RankedBy::Bytes},
          std::pair{&r.logins, RankedBy::Count}, std::pair{&r.failedByUser, RankedBy::Count},
          std::pair{&r.failedByHost, RankedBy::Count},
          std::pair{&r.refusals.byUser, RankedBy::Count}})
        namer.apply(*ranking, order);
    for (auto& group : r.groups) {
        for (auto& member : group.members) namer.apply(member.row.name, member.row.display);
        if (namer.pseudonymous())
            std::sort(group.members.begin(), group.members.end(),
                      [](const GroupMember& a, const GroupMember& b) {
                          return std::tie(b.row.bytes, b.row.count, a.kind, a.row.name) <
                                 std::tie(a.row.bytes, a.row.count, b.kind, b.row.name);
                      });
    }
    if (!namer.pseudonymous()) return;
    // An error message names users and hosts ("authentication failed for user meier from
    // pc-12"), and so does a rejected line; neither can be told apart from the rest of its
    // text. Their counts stay.
    r.pseudonymous = true;
    r.messages.rows.clear();
    for (auto& group : r.rejects)
        for (auto& example : group.examples) example.text.clear();
}

void showNames(MonthSubjects& m, const PageSettings& settings) {
    Namer namer(settings);
    if (!namer.pseudonymous() && settings.aliases.empty()) return;
    for (auto* list : {&m.users, &m.hosts}) {
        for (auto& subject : *list) namer.apply(subject.name, subject.display);
        if (namer.pseudonymous())
            std::sort(
                list->begin(), list->end(),
                [](const SubjectReport& a, const SubjectReport& b) { return a.name < b.name; });
    }
}

void showNames(YearReport& r, const PageSettings& settings) {
    Namer namer(settings);
    if (!namer.pseudonymous() && settings.aliases.empty()) return;
    for (auto& row : r.users) namer.apply(row.name, row.display);
    if (namer.pseudonymous())
        keepFirst(r.users, RankedBy::Bytes, SIZE_MAX,
                  [](const YearRanked& row) { return row.year; });
}

}  // namespace vqrlog::report
