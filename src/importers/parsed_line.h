#pragma once
// What a line parser gives: the row's values, or why the line does not fit its layout.
// Rows hold views into the line, which stays valid until the row is written.

#include <string_view>

#include "base/result.h"

namespace vqrlog {

// Why a line went to the reject table instead of its kind's table.
namespace reject_reason {
inline constexpr std::string_view separatorMissing = "Trennzeichen fehlt";
inline constexpr std::string_view dateUnreadable = "Datum unlesbar";
inline constexpr std::string_view numberOutOfRange = "Zahl ausserhalb des Bereichs";
// Longer than any log line; kept cut to its start.
inline constexpr std::string_view lineTooLong = "Zeile zu lang";
}  // namespace reject_reason

template <typename Row>
using Parsed = Result<Row, std::string_view>;

inline Failure<std::string_view> rejectLine(std::string_view reason) {
    return {reason};
}

}  // namespace vqrlog
