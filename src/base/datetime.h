#pragma once
// A calendar date with time of day to the second, as the database stores it.

#include <compare>
#include <cstdint>
#include <ctime>
#include <string>

namespace vqrlog {

struct DateTime {
    int year = 1899;  // the zero date-time is 30 December 1899, 00:00:00
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;

    static constexpr DateTime zero() { return {}; }
    auto operator<=>(const DateTime&) const = default;
};

bool isLeapYear(int year);
int daysInMonth(int year, int month);
bool isValid(const DateTime& value);

// First day of the month after (year, month), at 00:00:00.
DateTime firstOfNextMonth(int year, int month);

// Writes "YYYY-MM-DD HH:MM:SS" (19 characters, no terminator): the stored form,
// sortable as text. `out` must hold 19 characters.
void formatStored(const DateTime& value, char* out);
std::string toStoredText(const DateTime& value);

// The moment `time` in the system's local time, as the proxy's logs write it.
DateTime localDateTime(std::time_t time);

}  // namespace vqrlog
