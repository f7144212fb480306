// The line reader on whole files: LF, CR and CRLF, UTF-16 in either byte order, byte-order
// marks, NULs, Windows-1252 and lines past the 1 MiB cap. Every line is stored text no longer
// than the cap, without a line end; the hash covers every byte; and a file that isn't UTF-16
// gives exactly the lines a plain split of its bytes gives.

#include "importers/line_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/sha256.h"
#include "base/text.h"
#include "fuzz_support.h"

using namespace vqrlog;

namespace {

constexpr std::size_t kCap = LineReader::kMaxLineBytes;

struct Expected {
    std::string text;
    bool tooLong;
};

// The lines of a file that isn't UTF-16, split the plain way: each line end (LF, CR, CRLF)
// ends a line, and one behind the last line starts none; a UTF-8 byte-order mark at the start
// of a line is dropped, and a file that is only that mark holds no line; the rest is stored
// text, cut to the cap.
std::vector<Expected> plainSplit(std::string_view bytes) {
    std::vector<Expected> lines;
    if (bytes == "\xEF\xBB\xBF") return lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view raw = bytes.substr(start, end - start);
        if (raw.starts_with("\xEF\xBB\xBF")) raw.remove_prefix(3);
        std::string scratch;
        Expected line;
        if (raw.size() > kCap) {
            line.tooLong = true;  // cut somewhere within the cap: checked by the reader's rules
        } else {
            const auto stored = storedText(raw, scratch);
            line.tooLong = stored.size() > kCap;
            line.text = firstBytes(stored, kCap);
        }
        lines.push_back(std::move(line));
        start = end + 1;
        if (end < bytes.size() && bytes[end] == '\r' && start < bytes.size() &&
            bytes[start] == '\n')
            ++start;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ScratchFile scratch;
    fuzz::Input input(data, size);
    const auto file = fuzz::logFileFrom(input);
    LineReader reader(scratch.write(file.bytes));
    Sha256 digest;
    reader.hashInto(&digest);

    const bool utf16 = file.bytes.starts_with("\xFF\xFE") || file.bytes.starts_with("\xFE\xFF");
    const auto expected = utf16 ? std::vector<Expected>() : plainSplit(file.bytes);
    std::int64_t count = 0;
    std::string_view line;
    while (reader.next(line)) {
        ++count;
        FUZZ_CHECK(reader.lineNumber() == count, "lines are numbered from 1, one by one");
        FUZZ_CHECK(isStoredText(line), "a line is stored text: UTF-8 without NUL");
        FUZZ_CHECK(line.size() <= kCap, "a line is never longer than the cap");
        FUZZ_CHECK(line.find_first_of("\r\n") == std::string_view::npos,
                   "a line holds no line end");
        if (!reader.lineTooLong()) FUZZ_CHECK(!line.starts_with("\xEF\xBB\xBF"), "no BOM kept");
        if (utf16) continue;
        FUZZ_CHECK(static_cast<std::size_t>(count) <= expected.size(),
                   "no more lines than the plain split");
        const auto& want = expected[static_cast<std::size_t>(count - 1)];
        FUZZ_CHECK(reader.lineTooLong() == want.tooLong,
                   "too long exactly when stored past the cap");
        if (!want.tooLong || !want.text.empty())
            FUZZ_CHECK(line == want.text, "the line the plain split gives");
    }
    if (!utf16)
        FUZZ_CHECK(static_cast<std::size_t>(count) == expected.size(),
                   "as many lines as the plain split");
    FUZZ_CHECK(digest.size() == file.bytes.size(), "the hash covers every byte of the file");
    Sha256 whole;
    whole.update(file.bytes);
    FUZZ_CHECK(digest.hexDigest() == whole.hexDigest(), "the hash is the file's, as read");
    return 0;
}
