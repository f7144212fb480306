#pragma once
// What an import needs from whoever shows it: a chance to let pending events run, and a way
// to tell the user about an access-log line with an unknown month name.

#include <cstdint>
#include <string_view>

#include "base/log_kind.h"

namespace vqrlog {

// The access log's month-name date conversion reports an unknown name with this text.
inline constexpr std::string_view kUnknownMonthMessage = "Unbekannter Monat ...";

class ImportHooks {
  public:
    virtual ~ImportHooks() = default;

    // Called after every counter change with the counters as they now stand. It must be
    // cheap: implementations redraw and pump events only every few tens of milliseconds.
    virtual void letEventsRun(const Counters& counters) = 0;

    // An access-log line whose month name is not in the table; its row is written with the
    // zero date-time. `line` counts from 1.
    virtual void unknownMonth(std::string_view file, std::int64_t line) = 0;
};

// Raises `counter`, one of `counters`, by one and gives pending events a chance to run.
inline void countUp(std::int64_t& counter, const Counters& counters, ImportHooks& hooks) {
    ++counter;
    hooks.letEventsRun(counters);
}

}  // namespace vqrlog
