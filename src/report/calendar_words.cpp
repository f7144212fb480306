/*
 * Looks German month names up in two fixed tables, long and short, by a month counted from 1.
 */
#include "report/calendar_words.h"

#include <fmt/format.h>

#include <array>
#include <cstddef>

namespace vqrlog::report {

namespace {

constexpr std::array<std::string_view, 12> kMonthNames = {
    "Januar", "Februar", "März",      "April",   "Mai",      "Juni",
    "Juli",   "August",  "September", "Oktober", "November", "Dezember"};

// Each month's first three letters.
constexpr std::array<std::string_view, 12> kShortMonthNames = {
    "Jan", "Feb", "Mär", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};

}  // namespace

std::string_view monthName(int month) {
    // month must be 1 to 12, as the index is not checked: 3 reads entry 2, "März".
    return kMonthNames[static_cast<std::size_t>(month - 1)];
}

std::string_view shortMonthName(int month) {
    // Not cut from the long name: "ä" takes two bytes in UTF-8, so three bytes of "März" give only
    // "Mä".
    return kShortMonthNames[static_cast<std::size_t>(month - 1)];
}

std::string monthTitle(int month, int year) {
    return fmt::format("{} {}", monthName(month), year);
}

}  // namespace vqrlog::report
