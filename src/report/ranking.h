#pragma once
// The rankings of both pages: figures tallied per name as the rows go by, and the first rows
// of a ranking, in one order whatever the backend.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "report/month_report.h"

namespace vqrlog::report {

// Figures per name (a Tally, or one per month), looked up by view: a row's text is copied only
// the first time its name turns up.
template <typename Figures>
class TalliesByName {
  public:
    // The name looked up last is looked up again first: a month's rows mostly repeat it (GET,
    // status 200, the same protocol).
    Figures& operator[](std::string_view name) {
        if (m_last.figures && m_last.name == name) return *m_last.figures;
        auto found = m_map.find(name);
        if (found == m_map.end()) found = m_map.emplace(std::string(name), Figures{}).first;
        m_last.name = found->first;  // a node's key and value stay where they are
        m_last.figures = &found->second;
        return found->second;
    }

    // Every name, the empty one too.
    std::size_t size() const { return m_map.size(); }
    // The names but the empty one, which stands for rows without a name (requests without a
    // user), not for a user.
    std::size_t named() const {
        return m_map.size() - (m_map.contains(std::string_view()) ? 1 : 0);
    }

    auto begin() const { return m_map.begin(); }
    auto end() const { return m_map.end(); }

  private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    // Points into its own map only: a copy, or what is moved from or to, starts afresh. Never
    // throwing, so that a vector of tallies grows by moving them, not by copying every map.
    struct LastLookUp {
        std::string_view name;
        Figures* figures = nullptr;

        LastLookUp() = default;
        LastLookUp(const LastLookUp&) noexcept {}
        LastLookUp& operator=(const LastLookUp&) noexcept {
            name = {};
            figures = nullptr;
            return *this;
        }
    };
    std::unordered_map<std::string, Figures, TextHash, std::equal_to<>> m_map;
    LastLookUp m_last;
};
static_assert(std::is_nothrow_move_constructible_v<TalliesByName<int>>);

// What a ranking puts first: more bytes, of equal bytes more requests; or the other way round.
enum class RankedBy { Bytes, Count };

// Cuts `rows` to the first `limit` by `order` of each row's tally (`tallyOf(row)`), more first;
// equal tallies by name, so that both backends, whatever order they gave the rows in, give the
// same ranking.
template <typename Row, typename TallyOf>
void keepFirst(std::vector<Row>& rows, RankedBy order, std::size_t limit, TallyOf tallyOf) {
    const auto key = [order](const Tally& t) {
        return order == RankedBy::Bytes ? std::pair(t.bytes, t.count) : std::pair(t.count, t.bytes);
    };
    const auto before = [&](const Row& a, const Row& b) {
        const auto keyA = key(tallyOf(a)), keyB = key(tallyOf(b));
        if (keyA != keyB) return keyA > keyB;
        return a.name < b.name;
    };
    const auto cut = std::min(limit, rows.size());
    std::partial_sort(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(cut), rows.end(),
                      before);
    rows.resize(cut);
}

}  // namespace vqrlog::report
