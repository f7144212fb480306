#pragma once
// The names the proxy gives its log files: a monthly file per kind ("PA_M_03.LOG", which
// names no year) and a daily file per kind and day ("PA980331.LOG"). The import offers these
// names, and the report knows by them which rejected lines belong to a month.

#include <string>
#include <string_view>

#include "base/log_kind.h"

namespace vqrlog {

std::string monthlyLogName(LogKind kind, int month);
std::string dailyLogName(LogKind kind, int year, int month, int day);

// True when the file name of `path` (any folder, "/" or "\", any case) is one the proxy
// writes for the month: the monthly file of a kind, or a daily file of a kind, either of them
// also compressed (".gz" appended) or rotated away (base/rotated_log_names.h).
bool isFileOfMonth(std::string_view path, int month, int year);

}  // namespace vqrlog
