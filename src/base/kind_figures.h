#pragma once
// A figure for each log kind as every message and page names them: the kind's code and its
// figure, in the kinds' order, "PA 120, PU 3, PC 0, PE 1".

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/log_kind.h"

namespace vqrlog {

// `shown` writes one figure: a plain number unless the place has its own way with numbers.
template <typename Shown>
std::string kindFigures(const std::array<std::int64_t, kLogKindCount>& figures,
                        std::string_view separator, Shown shown) {
    std::string line;
    for (const auto& kind : kLogKinds) {
        if (!line.empty()) line += separator;
        line += fmt::format("{} {}", kind.code, shown(figures[indexOf(kind.kind)]));
    }
    return line;
}

inline std::string kindFigures(const std::array<std::int64_t, kLogKindCount>& figures,
                               std::string_view separator = ", ") {
    return kindFigures(figures, separator, [](std::int64_t figure) { return figure; });
}

}  // namespace vqrlog
