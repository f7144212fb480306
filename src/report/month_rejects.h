#pragma once
// The rejected lines of a month. proxy_reject has no date: a line belongs to the month of the
// run that stored it; a line stored before the ledger, which has no run, to the month its
// file is named for, in every year (a monthly log's name carries no year).

#include <functional>
#include <span>
#include <string_view>

#include "base/calendar_month.h"
#include "db/query.h"

namespace vqrlog::report {

// Calls `onReject` with `columns` (a SELECT list of proxy_reject's columns, each written
// r."name") of each rejected line that belongs to one of `months`, and that month's place in
// `months`; a line a file name gives to several of them belongs to the first. Throws
// db::QueryError.
void forEachRejectOf(db::QueryDatabase& database, std::span<const CalendarMonth> months,
                     std::string_view columns,
                     const std::function<void(const db::Row& row, std::size_t month)>& onReject);

}  // namespace vqrlog::report
