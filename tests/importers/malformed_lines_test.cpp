#include <gtest/gtest.h>

#include <random>
#include <string>

#include "importers/access_log.h"
#include "importers/connection_log.h"
#include "importers/error_log.h"
#include "importers/user_log.h"

namespace vqrlog {
namespace {

bool isKnownReason(std::string_view reason) {
    return reason == reject_reason::separatorMissing || reason == reject_reason::dateUnreadable ||
           reason == reject_reason::numberOutOfRange;
}

template <typename Row>
void expectRowOrReason(const Parsed<Row>& parsed, const std::string& line) {
    if (!parsed) {
        EXPECT_TRUE(isKnownReason(parsed.error())) << line;
    }
}

// Damaged copies of good lines (characters dropped, inserted, replaced, the line cut short; separators, digits
// and bytes that aren't UTF-8 among them) never make a parser throw or read out of bounds:
// each gives a row or one of the reject reasons.
TEST(MalformedLines, GiveARowOrAReasonNeverACrash) {
    const std::string goodLines[] = {
        R"(10.1.2.3 - meier [28/Mar/1998:14:02:25 +0100] "GET http://x/a.html HTTP/1.0" 200 5120 Cached)",
        "28.03.1998 14:02:25 pc-07 1080 meier login",
        "28.03.1998 14:02:25 SOCKS5  -  1080 28.03.1998 14:01:00 28.03.1998 14:02:25 c s 1 2 3",
        "28.03.1998 14:02:25 Verbindung abgebrochen"};
    const std::string_view alphabet = " -[]\"/:.0123456789aZ\xC3\xA4\xFF&H";
    std::mt19937 random(7);  // fixed: the same damaged lines on every run
    const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    for (int i = 0; i < 20000; ++i) {
        std::string line = goodLines[static_cast<std::size_t>(i) % std::size(goodLines)];
        for (std::size_t edits = 1 + below(6); edits > 0 && !line.empty(); --edits) {
            const auto at = below(line.size());
            const char c = alphabet[below(alphabet.size())];
            switch (below(4)) {
                case 0:
                    line.erase(at, 1 + below(5));
                    break;
                case 1:
                    line.resize(at);  // cut short, as a log ends when the disk is full
                    break;
                case 2:
                    line.insert(at, 1, c);
                    break;
                default:
                    line[at] = c;
                    break;
            }
        }
        const auto order = i % 2 ? DateOrder::DayMonthYear : DateOrder::YearMonthDay;
        expectRowOrReason(parseAccessLine(line, order), line);
        expectRowOrReason(parseUserLine(line, order), line);
        expectRowOrReason(parseConnectionLine(line, order), line);
        expectRowOrReason(parseErrorLine(line, order), line);
    }
}

}  // namespace
}  // namespace vqrlog
