#pragma once
// Reads a text file line by line, streaming: lines end with LF, CRLF or CR; a line end
// behind the last line starts no further line; a UTF-8 byte-order mark at the start is
// dropped. A line that is valid UTF-8 is given as it is, any other line is read as
// Windows-1252 and given as UTF-8.

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vqrlog {

// A log file that exists but cannot be opened or read to its end.
class FileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class LineReader {
  public:
    explicit LineReader(const std::string& path);  // throws FileError
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line, without its line end; valid until the next call. False at the end of
    // the file. Throws FileError when the file cannot be read.
    bool next(std::string_view& line);
    // The number of the line last given, from 1.
    std::int64_t lineNumber() const { return m_lineNumber; }

  private:
    bool fill();
    std::string_view decoded(std::string_view raw, bool ascii);

    std::string m_path;
    std::FILE* m_file = nullptr;
    std::vector<char> m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
    bool m_atEnd = false;
    bool m_atStart = true;
    bool m_skipLf = false;  // the last line ended with CR; an LF right behind it belongs to it
    std::string m_partial;  // a line that runs over the end of the buffer
    bool m_partialGiven = false;
    std::string m_decoded;
    std::int64_t m_lineNumber = 0;
};

}  // namespace vqrlog
