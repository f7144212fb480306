#pragma once
// Realistic sample logs of the proxy: one month of all four kinds under the names the proxy
// gives its files, for the tests, the benchmarks and trying the importer by hand. The output
// depends only on the arguments (never on the library versions), so a seed names a data set.

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/log_kind.h"

namespace vqrlog::genlogs {

struct MonthSpec {
    int month;                   // 1..12
    int year;                    // four digits
    std::int64_t lines = 20000;  // importable lines, total over the four kinds
    std::uint64_t seed = 1;
    std::int64_t users = 0;     // named users of the access and user logs ("benutzer0042");
                                // 0: a fixed list of 50 names
    bool withRejects = true;    // one line per kind the importer must reject, on top of `lines`
    bool lowerCaseName = true;  // the day-1 access file is named in lower case, as some
                                // copies of the logs came to us
    bool outOfOrder = false;    // each file's lines in a random order, as a proxy's log holds
                                // them after a restart or with several writers
};

struct GeneratedMonth {
    std::vector<std::filesystem::path> files;           // every file written
    std::array<std::int64_t, kLogKindCount> rows{};     // importable lines per kind, by indexOf
    std::array<std::int64_t, kLogKindCount> rejects{};  // lines per kind the importer must reject
};

// Writes the monthly and the daily files of all four kinds into `dir` (made when missing),
// replacing files of the same names. Throws std::invalid_argument for a month outside 1..12,
// a year that is not four digits or a negative line count, std::system_error when a file
// cannot be written.
GeneratedMonth generateMonth(const std::filesystem::path& dir, const MonthSpec& wanted);

// One access log of `lines` well-formed lines with dates spread over the month, in time
// order; for benchmarks. Throws like generateMonth.
void writeAccessLog(const std::filesystem::path& file, std::int64_t lines, int month, int year,
                    std::uint64_t seed);

}  // namespace vqrlog::genlogs
