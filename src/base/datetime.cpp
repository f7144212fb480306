/*
 * Holds the calendar rules for DateTime and its fixed-width stored text. isValid builds on
 * daysInMonth, which builds on isLeapYear; formatStored checks nothing, so its fields must already
 * be in range.
 */
#include "base/datetime.h"

#include "base/local_time.h"

namespace vqrlog {

// 2000 is a leap year through the 400 rule; 1900 is not.
bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    // `month` must be 1 to 12, since it indexes the table unchecked.
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && isLeapYear(year)) return 29;
    return days[month - 1];
}

bool isValid(const DateTime& v) {
    // The month's range is tested before daysInMonth is called; && stops there, so a month of 13
    // never reaches the table.
    return v.year >= 1 && v.year <= 9999 && v.month >= 1 && v.month <= 12 && v.day >= 1 &&
           v.day <= daysInMonth(v.year, v.month) && v.hour >= 0 && v.hour < 24 && v.minute >= 0 &&
           v.minute < 60 && v.second >= 0 && v.second < 60;
}

DateTime firstOfNextMonth(int year, int month) {
    if (month == 12) return {year + 1, 1, 1, 0, 0, 0};
    return {year, month + 1, 1, 0, 0, 0};
}

namespace {
// Takes 0 to 99; anything else gives characters that are no digits.
inline void put2(char* out, int v) {
    out[0] = static_cast<char>('0' + v / 10);
    out[1] = static_cast<char>('0' + v % 10);
}
}  // namespace

void formatStored(const DateTime& v, char* out) {
    // 2004 is written as 20 and 04, which keeps the year at four digits.
    put2(out, v.year / 100);
    put2(out + 2, v.year % 100);
    out[4] = '-';
    put2(out + 5, v.month);
    out[7] = '-';
    put2(out + 8, v.day);
    out[10] = ' ';
    put2(out + 11, v.hour);
    out[13] = ':';
    put2(out + 14, v.minute);
    out[16] = ':';
    put2(out + 17, v.second);
}

std::string toStoredText(const DateTime& value) {
    std::string text(19, ' ');
    formatStored(value, text.data());
    return text;
}

DateTime localDateTime(std::time_t time) {
    const std::tm local = localTime(time);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     local.tm_sec};
}

}  // namespace vqrlog
