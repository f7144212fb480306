// The log folder: which entry answers a name the run offers, and which entries a run may not
// take for absent.

#include "run/log_folder.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "support/test_support.h"

namespace vqrlog {
namespace {

class LogFolderTest : public ::testing::Test {
  protected:
    // The folder's text as the run gives it: closed by the separator.
    std::string folder() const {
        return platform::utf8FromPath(m_dir.path()) + platform::folderSeparator();
    }

    testing::TempDir m_dir;
};

TEST_F(LogFolderTest, ResolvesANameToTheEntryThatMatchesItInAnyCase) {
    m_dir.write("pa980315.log", "x");
    const LogFolder logs(folder());

    const auto found = logs.resolve("PA980315.LOG");
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->path, folder() + "pa980315.log");
    ASSERT_TRUE(found->seen);
    EXPECT_EQ(found->seen->size, 1u);
    // Nothing matches: the name as offered, for the run to find absent.
    const auto absent = logs.resolve("PA980316.LOG");
    ASSERT_TRUE(absent) << absent.error();
    EXPECT_EQ(absent->path, folder() + "PA980316.LOG");
    EXPECT_FALSE(absent->seen);
}

TEST_F(LogFolderTest, AFolderOrHiddenEntryCarryingALogsNameCountsAsAbsent) {
    std::filesystem::create_directory(m_dir / "PA980302.LOG");
    m_dir.write(".PA980303.LOG", "x");
#ifndef _WIN32
    // Were it a candidate, its missing target would refuse the name.
    std::filesystem::create_symlink("/nonexistent/x", m_dir / ".PA980304.LOG");
#endif
    const LogFolder logs(folder());

    EXPECT_FALSE(logs.holdsOrdinaryFile());
    for (const char* name : {"PA980302.LOG", ".PA980303.LOG", ".PA980304.LOG"}) {
        const auto resolved = logs.resolve(name);
        ASSERT_TRUE(resolved) << name << ": " << resolved.error();
        EXPECT_EQ(resolved->path, folder() + name);
        EXPECT_FALSE(resolved->seen) << name;
    }
}

TEST_F(LogFolderTest, NamesTheFilesRotatedAwayFromALogOldestFirstEachOnce) {
    for (const char* name : {"PA_M_12.LOG", "PA_M_12.LOG.gz", "PA_M_12.LOG.1", "PA_M_12.LOG.1.gz",
                             "pa_m_12.log.2.gz", "PA_M_12.LOG.10", "PA_M_12.LOG-20261215",
                             "PA_M_12.LOG.old", "PA_M_12.LOGX.1", "PA_M_11.LOG.1"})
        m_dir.write(name, "x");
    const LogFolder logs(folder());

    EXPECT_EQ(logs.rotatedNames("PA_M_12.LOG"),
              (std::vector<std::string>{"pa_m_12.log.10", "pa_m_12.log.2", "pa_m_12.log.1",
                                        "pa_m_12.log-20261215"}));
    EXPECT_TRUE(logs.rotatedNames("PA_M_10.LOG").empty());
}

TEST_F(LogFolderTest, HoldsOrdinaryFileOnlyWithARegularFileThatIsNotHidden) {
    EXPECT_FALSE(LogFolder(folder()).holdsOrdinaryFile());
    m_dir.write("notes.txt", "");  // no log's name: any ordinary file will do
    EXPECT_TRUE(LogFolder(folder()).holdsOrdinaryFile());
}

TEST_F(LogFolderTest, AFolderThatCannotBeListedThrows) {
    EXPECT_THROW(LogFolder(folder() + "missing" + platform::folderSeparator()),
                 std::filesystem::filesystem_error);
}

// Windows' file systems hold no two names that differ in case only, nor FIFOs.
#ifndef _WIN32
TEST_F(LogFolderTest, NamesThatDifferOnlyInCaseAreRefusedNamingEachOne) {
    m_dir.write("PA980301.LOG", "x");
    m_dir.write("pa980301.log", "x");

    const auto resolved = LogFolder(folder()).resolve("Pa980301.Log");
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error(), "ERROR: Mehrere Dateien passen auf Pa980301.Log: " + folder() +
                                    "PA980301.LOG, " + folder() + "pa980301.log");
}

// Opened, a FIFO would wait for a writer and the run with it.
TEST_F(LogFolderTest, AFifoIsRefusedWithoutBeingOpened) {
    ASSERT_EQ(::mkfifo((m_dir / "PA980302.LOG").c_str(), 0600), 0);
    const LogFolder logs(folder());

    EXPECT_FALSE(logs.holdsOrdinaryFile());
    const auto resolved = logs.resolve("PA980302.LOG");
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error(), "ERROR: Die Logdatei " + folder() +
                                    "PA980302.LOG kann nicht gelesen werden: es ist eine "
                                    "benannte Pipe (FIFO), keine Datei");
}
#endif

}  // namespace
}  // namespace vqrlog
