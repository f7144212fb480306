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

// The one form in which every text is stored, on every backend: valid UTF-8 without U+0000.
// PostgreSQL can hold neither NUL nor anything but UTF-8, and a client reading SQLite breaks
// on bytes that aren't UTF-8, so both get the same text this way.
bool isStoredText(std::string_view text);

// `text` in the stored form: as it is when it has that form already (no copy), otherwise
// rebuilt in `scratch` and viewed there. Text that is not valid UTF-8 is read as Windows-1252,
// as the proxy and Windows wrote it; each NUL becomes U+FFFD, so the spot stays visible.
std::string_view storedText(std::string_view text, std::string& scratch);

// A file path's bytes as text, the one spelling in which a path is stored and shown: what is
// valid UTF-8 stays as it is, and each other byte becomes its Windows-1252 character (a
// folder named on an older system, "Protokolle-\xE4", reads "Protokolle-ä"). Byte by byte
// rather than the whole text at once as for lines, so that a name in an older encoding does
// not change how the UTF-8 folders around it read.
std::string pathAsText(std::string_view bytes);

// The longest start of `text` of at most `maxBytes` bytes that does not end inside a
// character (`text` being valid UTF-8).
std::string_view firstBytes(std::string_view text, std::size_t maxBytes);

// `text` fit to be written to a terminal: a control character (C0 but tab and line feed, DEL,
// U+0080 to U+009F) shows as "\x1B" or "\u009B", a byte that is no part of UTF-8 as "\xE4", so
// that text from outside (a folder's name, a server's message) can neither move the cursor,
// clear the screen nor set the window's title. A carriage return beside a line feed stays, a
// line end of the program's own messages.
std::string terminalText(std::string_view text);

// How many columns UTF-8 `text` takes on a terminal, for lining up tables and help texts:
// its characters, not its bytes ("ü" is two bytes and one column).
std::size_t terminalColumns(std::string_view text);

}  // namespace vqrlog
