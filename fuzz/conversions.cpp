// The number and date conversions: a number is read or is 0, never NaN; an integer field
// takes exactly the numbers that round into its range; a date given is a valid one that
// reads back the same; the timestamp split keeps within the line.

#include "importers/conversions.h"

#include <fmt/format.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "fuzz_support.h"
#include "importers/access_log.h"

using namespace vqrlog;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const auto order = static_cast<DateOrder>(input.byte() % 3);
    const std::string_view text = input.rest();

    const double number = numberPrefix(text);
    FUZZ_CHECK(!std::isnan(number), "a number is read, never NaN");
    const auto int32 = toInt32(number);
    const double rounded = std::nearbyint(number);
    FUZZ_CHECK(int32.has_value() == (rounded >= -2147483648.0 && rounded <= 2147483647.0),
               "a 32-bit field takes what rounds into its range");
    if (int32) FUZZ_CHECK(*int32 == rounded, "the 32-bit value is the number rounded");
    const auto int16 = toInt16(number);
    FUZZ_CHECK(int16.has_value() == (rounded >= -32768.0 && rounded <= 32767.0),
               "a 16-bit field takes what rounds into its range");
    // A plain run of digits reads as its value; one too long for any field is refused.
    if (!text.empty() && text.size() <= 400 &&
        text.find_first_not_of("0123456789") == std::string_view::npos) {
        const auto digits = text.substr(std::min(text.find_first_not_of('0'), text.size()));
        if (digits.size() > 10) FUZZ_CHECK(!int32, "a number of more than ten digits is refused");
        if (digits.size() <= 9)
            FUZZ_CHECK(int32 && fmt::format("{}", *int32) == (digits.empty() ? "0" : digits),
                       "a number of up to nine digits is its value");
    }

    if (const auto date = convertDate(text, order)) {
        FUZZ_CHECK(isValid(*date), "a date read is a valid one");
        const auto& d = *date;
        const auto year = fmt::format("{:04}", d.year);
        const auto day = std::to_string(d.day), month = std::to_string(d.month);
        const auto written = order == DateOrder::DayMonthYear   ? day + "." + month + "." + year
                             : order == DateOrder::MonthDayYear ? month + "/" + day + "/" + year
                                                                : year + "/" + month + "/" + day;
        const auto again = convertDate(
            fmt::format("{} {}:{:02}:{:02}", written, d.hour, d.minute, d.second), order);
        FUZZ_CHECK(again && *again == d, "a date written back reads the same");
    }
    std::string scratch;
    const auto line = storedText(text, scratch);
    if (const auto stamp = splitLeadingTimestamp(line)) {
        FUZZ_CHECK(line.ends_with(stamp->rest), "the rest is the line's end");
        FUZZ_CHECK(isValidUtf8(stamp->text) && isValidUtf8(stamp->rest), "cut between characters");
    }
    const auto access = convertPAdate(line, order);
    FUZZ_CHECK(access.status != AccessDate::Status::Ok || isValid(access.value),
               "an access-log date read is a valid one");
    return 0;
}
