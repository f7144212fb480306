#pragma once
// The exit statuses of the three programs, which scripts, scheduled jobs and the manual pages
// rely on.

namespace vqrlog {

inline constexpr int kExitDone = 0;       // imported, written, listed, removed, made
inline constexpr int kExitRefused = 1;    // refused or failed; the database is as it was
inline constexpr int kExitUsage = 2;      // a wrong call: unknown option, value out of range
inline constexpr int kExitNoDisplay = 3;  // the window, where there is no display to show it on

}  // namespace vqrlog
