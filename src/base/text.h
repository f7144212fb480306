#pragma once
// Text rules shared by the parsers. Lines are UTF-8; counts that the log layouts give
// ("the first 255 characters") count characters, not bytes. Separators are ASCII, so a
// separator found at a byte offset also ends a whole number of characters there.

#include <string>
#include <string_view>

namespace vqrlog {

constexpr std::size_t npos = std::string_view::npos;

// Removes leading and trailing blanks (U+0020) only; tabs and other white space stay.
std::string_view trimBlanks(std::string_view text);

// The first `count` characters of `text` (all of it when it is shorter).
std::string_view firstChars(std::string_view text, std::size_t count);

// The last `count` characters of `text` (all of it when it is shorter).
std::string_view lastChars(std::string_view text, std::size_t count);

// `count` characters from the character at 1-based `start`; empty beyond the end.
std::string_view midChars(std::string_view text, std::size_t start, std::size_t count);

bool isValidUtf8(std::string_view text);

// Reads `text` as Windows-1252 and appends it to `out` as UTF-8.
void appendWindows1252AsUtf8(std::string_view text, std::string& out);

}  // namespace vqrlog
