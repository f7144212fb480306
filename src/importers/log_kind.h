#pragma once
// The four kinds of log the proxy writes, and the counters an import keeps.

#include <array>
#include <cstdint>
#include <string_view>

namespace vqrlog {

enum class LogKind { PA, PU, PC, PE };

constexpr std::array<LogKind, 4> kAllLogKinds = {LogKind::PA, LogKind::PU, LogKind::PC,
                                                 LogKind::PE};

constexpr std::string_view kindCode(LogKind kind) {
    switch (kind) {
        case LogKind::PA:
            return "PA";
        case LogKind::PU:
            return "PU";
        case LogKind::PC:
            return "PC";
        case LogKind::PE:
            return "PE";
    }
    return "";
}

// The counters shown in the window: rows per kind and log files read.
enum class Counter { PA, PU, PC, PE, geleseneDateien };

constexpr Counter counterOf(LogKind kind) {
    return static_cast<Counter>(static_cast<int>(kind));
}

struct Counters {
    std::array<std::int64_t, 5> values{};  // indexed by Counter
    std::int64_t rejected = 0;             // lines kept in the reject table instead

    std::int64_t& operator[](Counter c) { return values[static_cast<std::size_t>(c)]; }
    std::int64_t operator[](Counter c) const { return values[static_cast<std::size_t>(c)]; }
    std::int64_t rows() const { return values[0] + values[1] + values[2] + values[3]; }
};

}  // namespace vqrlog
