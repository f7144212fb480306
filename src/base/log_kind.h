#pragma once
// The kinds of log the proxy writes, and the counters an import keeps.
//
// Everything that exists once per kind is listed here once: its code (which also starts its
// file names and labels it on the terminal), the window's caption of its counter, and the
// order in which the proxy's files of one period are offered, and the ledger's count of its
// rows. The table each kind fills is in db/tables.h, its parser in importers/log_kinds.h; every
// other table of what a kind has follows this one, which followsTheKinds checks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace vqrlog {

// In the order the window and the terminal show the counters.
enum class LogKind { PA, PU, PC, PE };

struct LogKindInfo {
    LogKind kind;
    std::string_view code;          // also the first two letters of the kind's file names
    std::string_view caption;       // the window's label before the kind's counter; the terminal
                                    // shows the code
    std::string_view ledgerColumn;  // the import ledger's count of the kind's rows per run
};

inline constexpr std::array<LogKindInfo, 4> kLogKinds = {{
    {LogKind::PA, "PA", "Proxy Access:", "pa_rows"},
    {LogKind::PU, "PU", "Proxy User:", "pu_rows"},
    {LogKind::PC, "PC", "Proxy Connections:", "pc_rows"},
    {LogKind::PE, "PE", "Proxy Error:", "pe_rows"},
}};

inline constexpr std::size_t kLogKindCount = kLogKinds.size();

// The proxy's own order for the files of one period: access, user, error, connection.
inline constexpr std::array<LogKind, kLogKindCount> kOfferOrder = {LogKind::PA, LogKind::PU,
                                                                   LogKind::PE, LogKind::PC};

constexpr std::size_t indexOf(LogKind kind) {
    return static_cast<std::size_t>(kind);
}

constexpr const LogKindInfo& info(LogKind kind) {
    return kLogKinds[indexOf(kind)];
}

constexpr std::string_view kindCode(LogKind kind) {
    return info(kind).code;
}

// True when `entries` holds one entry per kind, in the kinds' order: each entry's `kind`, or
// the entry itself where it is a LogKind. A table elsewhere of what each kind has there (its
// importer, its counter's place in the window, its section of the report, its line maker)
// says so in a static_assert, so that a kind left out or put in the wrong row fails to build
// instead of taking another kind's entry or an empty one.
template <typename Entry, std::size_t N>
constexpr bool followsTheKinds(const std::array<Entry, N>& entries) {
    if (N != kLogKindCount) return false;
    for (std::size_t k = 0; k < N; ++k) {
        if constexpr (std::is_same_v<Entry, LogKind>) {
            if (entries[k] != kLogKinds[k].kind) return false;
        } else {
            if (entries[k].kind != kLogKinds[k].kind) return false;
        }
    }
    return true;
}

// The counters of an import: rows per kind, log files read, and lines kept as rejects.
struct Counters {
    std::array<std::int64_t, kLogKindCount> rows{};  // indexed by indexOf(kind)
    std::int64_t geleseneDateien = 0;                // log files read to their end
    std::int64_t rejected = 0;                       // lines kept in the reject table instead

    std::int64_t& operator[](LogKind kind) { return rows[indexOf(kind)]; }
    std::int64_t operator[](LogKind kind) const { return rows[indexOf(kind)]; }
    std::int64_t totalRows() const {
        std::int64_t total = 0;
        for (const auto value : rows) total += value;
        return total;
    }
};

}  // namespace vqrlog
