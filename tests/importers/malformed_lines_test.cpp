#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "db/database.h"
#include "importers/access_log.h"
#include "importers/connection_log.h"
#include "importers/error_log.h"
#include "importers/log_kinds.h"
#include "importers/user_log.h"
#include "support/backend_database_test.h"
#include "support/test_backend.h"
#include "support/test_support.h"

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

const std::string kAccessLine =
    R"(10.1.2.3 - meier [28/Mar/1998:14:02:25 +0100] "GET http://x/a.html HTTP/1.0" 200 5120 Cached)";
const std::string kUserLine = "28.03.1998 14:02:25 pc-07 1080 meier login";
const std::string kConnectionLine =
    "28.03.1998 14:02:25 SOCKS5  -  1080 28.03.1998 14:01:00 28.03.1998 14:02:25 c s 1 2 3";
const std::string kErrorLine = "28.03.1998 14:02:25 Verbindung abgebrochen";

// Damaged copies of good lines: characters dropped, inserted, replaced, the line cut short;
// separators, digits, NUL, characters of two to four bytes (where the parsers skip a character,
// a byte count would cut one) and bytes that aren't UTF-8 among them. Seeded: the same lines
// every run.
class LineDamager {
  public:
    explicit LineDamager(unsigned seed) : m_random(seed) {}

    std::string damage(std::string line) {
        static constexpr std::string_view alphabet[] = {
            " ", "-", "[", "]", "\"", "/", ":", ".", "0",    "1",    "7",    "9",
            "a", "Z", "&", "H", "ä",  "«", "€", "😀", "\xC3", "\xA4", "\xFF", {"\0", 1}};
        for (std::size_t edits = 1 + below(6); edits > 0 && !line.empty(); --edits) {
            const auto at = below(line.size());
            const auto piece = alphabet[below(std::size(alphabet))];
            switch (below(4)) {
                case 0:
                    line.erase(at, 1 + below(5));
                    break;
                case 1:
                    line.resize(at);  // cut short, as a log ends when the disk is full
                    break;
                case 2:
                    line.insert(at, piece);
                    break;
                default:
                    line.replace(at, 1, piece);
                    break;
            }
        }
        return line;
    }

  private:
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(m_random() % n); }
    std::mt19937 m_random;
};

// Damaged lines never make a parser throw or read out of bounds: each gives a row or one of
// the reject reasons.
TEST(MalformedLines, GiveARowOrAReasonNeverACrash) {
    const std::string goodLines[] = {kAccessLine, kUserLine, kConnectionLine, kErrorLine};
    LineDamager damager(7);
    for (int i = 0; i < 20000; ++i) {
        const auto line =
            damager.damage(goodLines[static_cast<std::size_t>(i) % std::size(goodLines)]);
        const auto order = i % 2 ? DateOrder::DayMonthYear : DateOrder::YearMonthDay;
        expectRowOrReason(parseAccessLine(line, order), line);
        expectRowOrReason(parseUserLine(line, order), line);
        expectRowOrReason(parseConnectionLine(line, order), line);
        expectRowOrReason(parseErrorLine(line, order), line);
    }
}

// The line as the reader gives it to the parser: in the stored form.
std::string asRead(const std::string& bytes) {
    std::string scratch;
    return std::string(storedText(bytes, scratch));
}

struct DamagedLog {
    LogKind kind;
    const std::string& goodLine;
    const char* table;
};
const DamagedLog kDamagedLogs[] = {{LogKind::PA, kAccessLine, "proxy_access"},
                                   {LogKind::PU, kUserLine, "proxy_user"},
                                   {LogKind::PC, kConnectionLine, "proxy_connection"},
                                   {LogKind::PE, kErrorLine, "proxy_error"}};

class MalformedLinesStored : public testing::BackendDatabaseTest {};

INSTANTIATE_TEST_SUITE_P(Backends, MalformedLinesStored, ::testing::ValuesIn(testing::kAllBackends),
                         [](const auto& row) { return testing::backendName(row.param); });

// What a damaged log leaves in the database: every row is valid UTF-8 (a parser that cuts a
// line inside a character would store broken text), and every line that is no row is a reject
// that keeps the line's text as read, under its line number.
TEST_P(MalformedLinesStored, StoresValidUtf8AndRejectsKeepTheLine) {
    if (!m_database) return;
    LineDamager damager(11);
    for (const auto& log : kDamagedLogs) {
        const auto code = std::string(kindCode(log.kind));
        SCOPED_TRACE(code);
        std::string content;
        std::vector<std::string> lines;  // as read, by line number from 1
        for (int i = 0; i < 1000; ++i) {
            const auto line = damager.damage(log.goodLine);
            content += line + "\n";
            lines.push_back(asRead(line));
        }
        const auto file = m_dir.write(code + ".LOG", content);

        Counters counters;
        testing::RecordingHooks hooks;
        ImportContext context{*m_database, counters, hooks, DateOrder::DayMonthYear};
        db::ImportTransaction transaction(*m_database);
        importLogFile(log.kind, file.string(), context);
        transaction.commit();

        const auto rows = m_backend->query(fmt::format("SELECT * FROM {}", log.table));
        for (const auto& row : rows) EXPECT_TRUE(isValidUtf8(row)) << row;

        const auto rejects = m_backend->query(
            fmt::format("SELECT line, text FROM proxy_reject WHERE kind = '{}'", code));
        for (const auto& reject : rejects) {
            const auto bar = reject.find('|');  // no line here holds a "|"
            const auto number = std::stoul(reject.substr(0, bar));
            ASSERT_TRUE(number >= 1 && number <= lines.size()) << reject;
            EXPECT_EQ(reject.substr(bar + 1), lines[number - 1]) << "line " << number;
        }
        EXPECT_EQ(counters.rejected, static_cast<std::int64_t>(rejects.size()));
        const auto nonEmpty = std::count_if(lines.begin(), lines.end(),
                                            [](const std::string& line) { return !line.empty(); });
        EXPECT_EQ(static_cast<std::ptrdiff_t>(rows.size() + rejects.size()), nonEmpty);
    }
}

}  // namespace
}  // namespace vqrlog
