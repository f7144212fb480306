#pragma once
// The log files the proxy may have written for one month, in the order an import offers
// them: the monthly file of each kind, then the daily files of each day from 31 down to 1.

#include <string>
#include <vector>

#include "base/log_kind.h"

namespace vqrlog {

struct OfferedFile {
    LogKind kind;
    std::string name;  // e.g. "PA_M_03.LOG" or "PA980331.LOG"
};

// Days 29 to 31 are offered for every month and skipped when absent.
inline constexpr int kDaysOffered = 31;

// One monthly and one daily name per day for each kind: 128 names.
inline constexpr std::size_t kOfferedNameCount = kLogKindCount * (1 + kDaysOffered);

std::vector<OfferedFile> offeredFiles(int month, int year);

}  // namespace vqrlog
