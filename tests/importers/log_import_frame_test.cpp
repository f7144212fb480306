/*
 * Runs whole log files through `importLogFile` and checks what arrives in the tables, the counters
 * and the hooks. `ImportFrame` works on one test database, while `ImportFrameOnBothBackends`
 * repeats the idea for each backend inside an explicit transaction. Both fixtures wrap the call in
 * `import()`, which builds a new context for each file, but the counters and hooks belong to the
 * fixture, so they add up over the files of one test. Results are read back with SQL through
 * `rows()`.
 */
#include "importers/log_import_frame.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "importers/log_kinds.h"
#include "support/backend_database_test.h"
#include "support/test_backend.h"
#include "support/test_support.h"

namespace vqrlog {
namespace {

class ImportFrame : public ::testing::Test {
  protected:
    ImportFrame()
        : m_dbPath(testing::createTestDatabase(m_dir)),
          m_database(testing::openTestDatabase(m_dbPath)) {}

    // The context lives for one file only; dates are read day first, which the sample lines rely
    // on, as 31.03. has no month-first reading.
    void import(LogKind kind, const std::filesystem::path& file) {
        ImportContext context{*m_database, m_counters, m_hooks, DateOrder::DayMonthYear};
        importLogFile(kind, file.string(), context);
    }
    // The helper gets the path, not `m_database`. Each row comes back as one string with its
    // columns joined by "|".
    std::vector<std::string> rows(const std::string& sql) {
        return testing::queryRows(m_dbPath, sql);
    }

    // Declaration order matters: the constructor creates the database inside `m_dir` and then
    // opens it through `m_dbPath`, so the directory and the path must be initialised before
    // `m_database`.
    testing::TempDir m_dir;
    std::string m_dbPath;
    std::unique_ptr<db::Database> m_database;
    Counters m_counters;
    testing::RecordingHooks m_hooks;
};

const char* const kErrorLines =
    "01.03.1998 00:00:01 erste\r\n"
    "02.03.1998 12:00:00 zweite\r\n"
    "31.03.1998 23:59:59 dritte\r\n";

// Four cases: a missing file, a directory with a log's name, a name starting with a dot, and an
// empty path. The dot file holds three good lines, so its name alone must keep it out. None may
// throw, and none counts as a read file.
TEST_F(ImportFrame, SkipsWhatIsNoOrdinaryFile) {
    std::filesystem::create_directory(m_dir / "PE_M_03.LOG");
    m_dir.write(".PE980301.LOG", kErrorLines);
    for (const char* name : {"missing.LOG", "PE_M_03.LOG", ".PE980301.LOG"})
        import(LogKind::PE, m_dir / name);
    import(LogKind::PE, "");
    EXPECT_EQ(m_counters.geleseneDateien, 0);
    EXPECT_EQ(m_counters[LogKind::PE], 0);
    EXPECT_EQ(testing::countRows(m_dbPath, "proxy_error"), 0);
}

// Unlike a skipped file, one without any line still raises the file counter.
TEST_F(ImportFrame, CountsAnEmptyFileAsRead) {
    import(LogKind::PU, m_dir.write("PU_M_03.LOG", ""));
    EXPECT_EQ(m_counters.geleseneDateien, 1);
    EXPECT_EQ(m_counters[LogKind::PU], 0);
}

// The first file gives three rows and ends in an empty line; the second starts with an empty line
// and its last line has no line end. That makes 3 + 1 = 4 rows.
TEST_F(ImportFrame, AppendsOneRowPerLineAndSkipsEmptyLines) {
    import(LogKind::PE, m_dir.write("PE_M_03.LOG", std::string(kErrorLines) + "\r\n"));
    import(LogKind::PE, m_dir.write("PE980331.LOG", "\n31.03.1998 10:00:00 vierte"));
    EXPECT_EQ(m_counters[LogKind::PE], 4);
    EXPECT_EQ(m_counters.geleseneDateien, 2);
    EXPECT_EQ(
        rows("SELECT datetime, error FROM proxy_error ORDER BY rowid"),
        (std::vector<std::string>{"1998-03-01 00:00:01|erste", "1998-03-02 12:00:00|zweite",
                                  "1998-03-31 23:59:59|dritte", "1998-03-31 10:00:00|vierte"}));
    // The bound equals the lines of both files with the empty ones included: 4 + 2 = 6.
    EXPECT_GE(m_hooks.eventRuns, 6);
}

// The first two lines differ only in the port, so 70000, above the highest port 65535, is what
// causes the first reject.
TEST_F(ImportFrame, KeepsLinesThatDoNotFitInTheRejectTable) {
    const auto file = m_dir.write("PC_M_03.LOG",
                                  "01.03.1998 10:00:00 SOCKS5  -  70000 01.03.1998 09:59:00 "
                                  "01.03.1998 10:00:00 c s 1 2 3\n"
                                  "01.03.1998 10:00:00 SOCKS5  -  1080 01.03.1998 09:59:00 "
                                  "01.03.1998 10:00:00 c s 1 2 3\n"
                                  "kaputt\n");
    import(LogKind::PC, file);
    EXPECT_EQ(m_counters[LogKind::PC], 1);
    EXPECT_EQ(m_counters.rejected, 2);
    // `line` is the position in the file, not a count of rejects: the good second line leaves a
    // gap between 1 and 3.
    EXPECT_EQ(rows("SELECT file, line, kind, reason FROM proxy_reject ORDER BY line"),
              (std::vector<std::string>{file.string() + "|1|PC|Zahl ausserhalb des Bereichs",
                                        file.string() + "|3|PC|Trennzeichen fehlt"}));
    EXPECT_EQ(rows("SELECT text FROM proxy_reject WHERE line = 3"),
              (std::vector<std::string>{"kaputt"}));
}

// Month names are matched by case, so "mar" is unknown. The line is still stored and counted, but
// its whole timestamp, time included, becomes 1899-12-30 00:00:00, and the hook receives the file
// and line number.
TEST_F(ImportFrame, WritesAnUnknownMonthWithTheZeroDateAndTellsTheUser) {
    const auto file =
        m_dir.write("PA_M_03.LOG",
                    "pc1 - - [01/Mar/1998:10:00:00 +0100] \"GET / HTTP/1.0\" 200 1 -\n"
                    "pc1 - - [01/mar/1998:10:00:00 +0100] \"GET /\xE4 HTTP/1.0\" 200 1 -\n");
    import(LogKind::PA, file);
    EXPECT_EQ(m_counters[LogKind::PA], 2);
    EXPECT_EQ(m_hooks.unknownMonths, (std::vector<std::string>{file.string() + ":2"}));
    EXPECT_EQ(rows("SELECT datetime, url FROM proxy_access ORDER BY rowid"),
              (std::vector<std::string>{"1998-03-01 10:00:00|/", "1899-12-30 00:00:00|/ä"}));
}

// The same lines through the frame into either backend: every text arrives as the other
// backend stores it.
class ImportFrameOnBothBackends : public testing::BackendDatabaseTest {
  protected:
    // The commit has to come before `rows()`, which queries through `m_backend` rather than
    // `m_database`.
    void import(LogKind kind, const std::filesystem::path& file) {
        db::ImportTransaction transaction(*m_database);
        ImportContext context{*m_database, m_counters, m_hooks, DateOrder::DayMonthYear};
        importLogFile(kind, file.string(), context);
        transaction.commit();
    }
    std::vector<std::string> rows(const std::string& sql) { return m_backend->query(sql); }

    Counters m_counters;
    testing::RecordingHooks m_hooks;
};

INSTANTIATE_TEST_SUITE_P(Backends, ImportFrameOnBothBackends,
                         ::testing::ValuesIn(testing::kAllBackends),
                         [](const auto& row) { return testing::backendName(row.param); });

TEST_P(ImportFrameOnBothBackends, StoresOneTextForAwkwardBytes) {
    // `rows()` dereferences `m_backend`, so the test must leave first when there is none.
    if (!m_backend) return;
    const std::string rest = " - u [01/Jul/2004:10:00:00 +0100] ";
    import(
        LogKind::PA,
        m_dir.write("PA_M_07.LOG",
                    // A character of two bytes where the request's quote belongs, in UTF-8
                    // and in Windows-1252.
                    "10.0.0.1" + rest + "«\"GET http://x/ HTTP/1.0\" 200 12 -\n" + "10.0.0.2" +
                        rest + "\xAB\"GET http://x/\xE4 HTTP/1.0\" 200 12 -\n" + "10.0.0.3" + rest +
                        "\"GET http://n" + std::string(1, '\0') + "ul/ HTTP/1.0\" 200 12 -\n" +
                        // Two logs joined with cat: the second one's mark starts a line.
                        "\xEF\xBB\xBF"
                        "10.0.0.7" +
                        rest + "\"GET http://b/ HTTP/1.0\" 200 12 -\n"));
    // The parser skips one whole character where the quote belongs, so the real quote stays in
    // front of GET. Skipping a single byte would leave half of the UTF-8 "«" in the request.
    EXPECT_EQ(
        rows("SELECT host, request, url FROM proxy_access ORDER BY host"),
        (std::vector<std::string>{"10.0.0.1|\"GET|http://x/", "10.0.0.2|\"GET|http://x/ä",
                                  "10.0.0.3|GET|http://n\uFFFDul/", "10.0.0.7|GET|http://b/"}));
    // Lets the database compare the host: a byte-order mark left in front would hardly show in
    // printed output, but would make this count 0.
    EXPECT_EQ(rows("SELECT count(*) FROM proxy_access WHERE host = '10.0.0.7'"),
              (std::vector<std::string>{"1"}));
}

TEST_P(ImportFrameOnBothBackends, ReadsUtf16InEitherByteOrder) {
    if (!m_backend) return;
    // "01.03.1998 10:00:00 Zürich 😀" and a CR LF, as UTF-16 without its mark.
    const std::u16string line = u"01.03.1998 10:00:00 Z\u00FCrich \U0001F600\r\n";
    std::string little = "\xFF\xFE", big = "\xFE\xFF";
    // "Z" becomes 5A 00 in `little` and 00 5A in `big`; the emoji is two units, each written in
    // the file's byte order.
    for (const char16_t unit : line) {
        little += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
        big += {static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)};
    }
    import(LogKind::PE, m_dir.write("PE980301.LOG", little + little));
    import(LogKind::PE, m_dir.write("PE980302.LOG", big));
    // `little` is written twice, so a second mark starts a line in mid-file: 2 + 1 = 3 equal rows,
    // which need no ORDER BY.
    EXPECT_EQ(rows("SELECT datetime, error FROM proxy_error"),
              std::vector<std::string>(3, "1998-03-01 10:00:00|Zürich 😀"));
    EXPECT_EQ(m_counters.rejected, 0);
}

TEST_P(ImportFrameOnBothBackends, KeepsATooLongLineAsARejectCutToItsFirstMiB) {
    if (!m_backend) return;
    constexpr std::size_t kMiB = LineReader::kMaxLineBytes;
    const std::string stamp = "01.03.1998 10:00:00 ";
    // Stops at the first size above the cap: 20 bytes of stamp and 349,519 euro signs make
    // 1,048,577 bytes, one too many.
    std::string euros = stamp;
    while (euros.size() <= kMiB) euros += "€";
    const std::string nuls(3 * kMiB, '\0');
    // Under 1 MiB as read, three times as long stored: a log damaged by a crash.
    const std::string shortNuls(1000000, '\0');
    // 0x80 is "€" in Windows-1252, so 400,020 bytes as read grow to 1,200,020 stored, past the
    // cap.
    const std::string c1Bytes = stamp + std::string(400000, '\x80');
    const auto file =
        m_dir.write("PE_M_03.LOG", stamp + "vorher\n" + euros + "\n" + nuls + "\n" + shortNuls +
                                       "\n" + c1Bytes + "\n" + stamp + "nachher\n");
    import(LogKind::PE, file);
    // Rows from before and after the four long lines show that the import goes on behind a reject.
    EXPECT_EQ(rows("SELECT error FROM proxy_error ORDER BY error"),
              (std::vector<std::string>{"nachher", "vorher"}));
    EXPECT_EQ(rows("SELECT line, reason FROM proxy_reject ORDER BY line"),
              (std::vector<std::string>{"2|Zeile zu lang", "3|Zeile zu lang", "4|Zeile zu lang",
                                        "5|Zeile zu lang"}));
    // Cut between two characters: the stamp and as many whole euro signs as fit.
    const auto texts = rows("SELECT text FROM proxy_reject ORDER BY line");
    ASSERT_EQ(texts.size(), 4u);
    // (1,048,576 - 20) / 3 gives 349,518 whole signs, so the text has 1,048,574 bytes and the last
    // two stay unused.
    EXPECT_EQ(texts[0].size(), stamp.size() + (kMiB - stamp.size()) / 3 * 3);
    EXPECT_TRUE(texts[0] == euros.substr(0, texts[0].size()));
    std::string replaced;
    while (replaced.size() + 3 <= kMiB) replaced += "\uFFFD";
    EXPECT_TRUE(texts[1] == replaced);
    EXPECT_TRUE(texts[2] == replaced);
    EXPECT_EQ(texts[3].size(), stamp.size() + (kMiB - stamp.size()) / 3 * 3);
    EXPECT_TRUE(texts[3].starts_with(stamp + "€"));
}

// A POSIX file name is bytes; Windows names are UTF-16 and always Unicode.
#ifndef _WIN32
TEST_P(ImportFrameOnBothBackends, StoresAFileNameThatIsNotUtf8AsWindows1252) {
    if (!m_backend) return;
    std::filesystem::create_directory(m_dir / "Protokolle-\xE4");
    import(LogKind::PE, m_dir.write("Protokolle-\xE4/PE_M_03.LOG", "kaputt\n"));
    // The file is opened under its raw bytes; only the stored name is converted, with 0xE4
    // becoming "ä".
    EXPECT_EQ(rows("SELECT file, text FROM proxy_reject"),
              (std::vector<std::string>{(m_dir.path() / "Protokolle-ä" / "PE_M_03.LOG").string() +
                                        "|kaputt"}));
}
#endif

}  // namespace
}  // namespace vqrlog
