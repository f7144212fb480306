#pragma once
// The calendar in the user's time zone.

#include <ctime>

namespace vqrlog::platform {

// `t` broken down in local time; thread-safe, unlike std::localtime.
std::tm localTime(std::time_t t);

}  // namespace vqrlog::platform
