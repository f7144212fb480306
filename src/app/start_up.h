#pragma once
// Start-up logic both programs share: the regional date check and the default period.

#include <string_view>

#include "base/calendar_month.h"
#include "base/datetime.h"
#include "importers/conversions.h"

namespace vqrlog {

inline constexpr std::string_view kRegionalCheckTitle = "VQRLOG - Datumsbehandlung falsch";
inline constexpr std::string_view kRegionalCheckMessage =
    "Dieser PC wandelt die Dati nicht korrekt um.\n\n"
    "Es könnte sein, dass in der Systemsteuerung nicht die Schweiz als Land eingestellt ist.\n\n"
    "Wenden Sie sich bitte an den Systemadministrator!";

// The order in which the user's regional settings write a numeric date: on Windows the
// short-date picture, elsewhere LC_TIME (overridden by LC_ALL, else LANG; the C locale writes
// month first).
DateOrder systemDateOrder();

// Reads "23.12.72", writes it as dd.mm.yyyy and reads that again: only a system that reads
// dates day first gets 23 December 1972 back. The log files' dates depend on it.
bool regionalDateCheckPasses(DateOrder order);

// The month before `today`'s: the month an administrator imports at the start of the next.
CalendarMonth defaultPeriod(const DateTime& today);

DateTime today();

}  // namespace vqrlog
