#pragma once
// The log files the proxy may have written for one month, in the order an import offers
// them: the four monthly files, then the four daily files of each day from 31 down to 1.

#include <string>
#include <vector>

#include "importers/log_kind.h"

namespace vqrlog {

struct OfferedFile {
    LogKind kind;
    std::string name;  // e.g. "PA_M_03.LOG" or "PA980331.LOG"
};

// Always 128 names: days 29 to 31 are offered for every month and skipped when absent.
std::vector<OfferedFile> offeredFiles(int month, int year);

}  // namespace vqrlog
