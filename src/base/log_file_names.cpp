#include "base/log_file_names.h"

#include <fmt/format.h>

#include "base/ascii_case.h"
#include "base/rotated_log_names.h"

namespace vqrlog {

std::string monthlyLogName(LogKind kind, int month) {
    return fmt::format("{}_M_{:02}.LOG", kindCode(kind), month);
}

std::string dailyLogName(LogKind kind, int year, int month, int day) {
    return fmt::format("{}{:02}{:02}{:02}.LOG", kindCode(kind), year % 100, month, day);
}

bool isFileOfMonth(std::string_view path, int month, int year) {
    if (const auto slash = path.find_last_of("/\\"); slash != std::string_view::npos)
        path.remove_prefix(slash + 1);
    while (!path.empty() && path.front() == ' ') path.remove_prefix(1);
    while (!path.empty() && path.back() == ' ') path.remove_suffix(1);
    // A log compressed after its day, or rotated away by logrotate, is still the month's.
    if (const auto rotated = rotatedName(path))
        path = rotated->log;
    else if (path.size() > 3 && equalsIgnoringCase(path.substr(path.size() - 3), ".gz"))
        path.remove_suffix(3);
    for (const auto& kind : kLogKinds) {
        if (equalsIgnoringCase(path, monthlyLogName(kind.kind, month))) return true;
        // A daily file of any day: its first six characters name the kind, year and month.
        const std::string daily = dailyLogName(kind.kind, year, month, 1);
        if (path.size() == daily.size() &&
            equalsIgnoringCase(path.substr(0, 6), daily.substr(0, 6)) &&
            equalsIgnoringCase(path.substr(8), ".LOG"))
            return true;
    }
    return false;
}

}  // namespace vqrlog
