#pragma once
// How the report writes what it shows: numbers the Swiss way (1'234'567, 12.5 %), bytes in
// KB/MB/GB, date-times day first, and every text from the logs escaped for HTML. Integer
// arithmetic only, so that a figure reads the same whatever the machine or the backend.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vqrlog::report {

// 1234567 -> "1'234'567"; negative numbers keep their sign.
std::string swissNumber(std::int64_t value);

// Bytes in units of 1024 to one decimal place, in the smallest unit that shows them below
// 1'000 (TB aside): 999 -> "999 B", 1000 -> "1.0 KB", 1536 -> "1.5 KB", 1'019.9 MB ->
// "1.0 GB", 5 * 1024^3 -> "5.0 GB".
std::string bytesText(std::int64_t bytes);

// part of whole in percent to one decimal place, "12.5 %"; "–" when whole is 0.
std::string percentText(std::int64_t part, std::int64_t whole);

// The change from `before` to `now` in percent of `before`, to one decimal place rounded half
// away from zero: "+12.3 %", "−4.0 %" (U+2212), "±0.0 %". A percentage of nothing says
// nothing: "neu" when `before` is 0 and `now` is not, "" when both are.
std::string changeText(std::int64_t now, std::int64_t before);

// The change of a share (as percentText shows it) from before to now in percentage points:
// the difference of the two shown shares, so that it reads off the figures beside it,
// "+2.1 %-Punkte"; "" when either share is "–".
std::string shareChangeText(std::int64_t partNow, std::int64_t wholeNow, std::int64_t partBefore,
                            std::int64_t wholeBefore);

// Text safe in HTML content, in attribute values (quoted with " or ') and inside SVG:
// & < > " ' become references; NUL and every other control character but tab, LF, FF and
// CR (C0, DEL, C1), which HTML drops or reads as a parse error, become U+FFFD.
std::string htmlEscaped(std::string_view text);

// The same, handed to `append` piece by piece: the runs of text that need nothing whole, each
// reference or U+FFFD on its own. A page writes thousands of names and titles this way
// without a string for each.
void forEachEscapedPiece(std::string_view text,
                         const std::function<void(std::string_view piece)>& append);

// True when `text` holds a character that sets the direction of the text after it: an
// embedding, override or isolate (U+202A to U+202E, U+2066 to U+2069) or a mark (U+200E,
// U+200F, U+061C).
bool holdsDirectionControl(std::string_view text);

// The first `limit` characters (code points, not bytes) of UTF-8 text, with "…" when cut.
std::string cutText(std::string_view text, std::size_t limit);

// "YYYY-MM-DD HH:MM:SS..." -> "DD.MM.YYYY HH:MM:SS"; other text unchanged.
std::string swissDateTime(std::string_view stored);

// The server name of a URL, lower case: "http://Www.X.ch:8080/a" -> "www.x.ch",
// "www.x.ch:443" (a CONNECT target) -> "www.x.ch". Empty when there is none.
std::string_view siteOf(std::string_view url, std::string& buffer);

}  // namespace vqrlog::report
