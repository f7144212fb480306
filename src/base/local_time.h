#pragma once
// The calendar in the user's time zone; one file per system, picked by CMake.

#include <ctime>

namespace vqrlog {

// `t` broken down in local time; thread-safe, unlike std::localtime.
std::tm localTime(std::time_t t);

}  // namespace vqrlog
