#include "importers/log_import_frame.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "importers/log_kinds.h"
#include "support/test_support.h"

namespace vqrlog {
namespace {

class ImportFrame : public ::testing::Test {
  protected:
    ImportFrame()
        : m_dbPath(testing::createTestDatabase(m_dir)),
          m_database(testing::openTestDatabase(m_dbPath)) {}

    void import(LogKind kind, const std::filesystem::path& file) {
        ImportContext context{*m_database, m_counters, m_hooks, DateOrder::DayMonthYear};
        importLogFile(kind, file.string(), context);
    }
    std::vector<std::string> rows(const std::string& sql) {
        return testing::queryRows(m_dbPath, sql);
    }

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

TEST_F(ImportFrame, CountsAnEmptyFileAsRead) {
    import(LogKind::PU, m_dir.write("PU_M_03.LOG", ""));
    EXPECT_EQ(m_counters.geleseneDateien, 1);
    EXPECT_EQ(m_counters[LogKind::PU], 0);
}

TEST_F(ImportFrame, AppendsOneRowPerLineAndSkipsEmptyLines) {
    import(LogKind::PE, m_dir.write("PE_M_03.LOG", std::string(kErrorLines) + "\r\n"));
    import(LogKind::PE, m_dir.write("PE980331.LOG", "\n31.03.1998 10:00:00 vierte"));
    EXPECT_EQ(m_counters[LogKind::PE], 4);
    EXPECT_EQ(m_counters.geleseneDateien, 2);
    EXPECT_EQ(
        rows("SELECT datetime, error FROM proxy_error ORDER BY rowid"),
        (std::vector<std::string>{"1998-03-01 00:00:01|erste", "1998-03-02 12:00:00|zweite",
                                  "1998-03-31 23:59:59|dritte", "1998-03-31 10:00:00|vierte"}));
    EXPECT_GE(m_hooks.eventRuns, 6);
}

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
    EXPECT_EQ(rows("SELECT file, line, kind, reason FROM proxy_reject ORDER BY line"),
              (std::vector<std::string>{file.string() + "|1|PC|Zahl ausserhalb des Bereichs",
                                        file.string() + "|3|PC|Trennzeichen fehlt"}));
    EXPECT_EQ(rows("SELECT text FROM proxy_reject WHERE line = 3"),
              (std::vector<std::string>{"kaputt"}));
}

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

}  // namespace
}  // namespace vqrlog
