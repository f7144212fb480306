// Files by UTF-8 names, on the system the tests run on (Linux, and Windows under Wine).

#include "platform/files.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/paths.h"
#include "support/test_support.h"

namespace vqrlog::platform {
namespace {

TEST(CreateFileIfAbsent, CreatesOnceAndNeverTouchesAFileThatIsThere) {
    testing::TempDir dir;
    const auto path = utf8FromPath(dir / "new.db");
    ASSERT_TRUE(createFileIfAbsent(path));
    { std::ofstream(pathFromUtf8(path)) << "kept"; }

    const auto again = createFileIfAbsent(path);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "exists already");
    std::ifstream in(pathFromUtf8(path));
    std::string content;
    in >> content;
    EXPECT_EQ(content, "kept");
}

TEST(CreateFileIfAbsent, ReportsAMissingFolder) {
    testing::TempDir dir;
    const auto made = createFileIfAbsent(utf8FromPath(dir / "no-such-folder" / "new.db"));
    ASSERT_FALSE(made);
    EXPECT_NE(made.error(), "exists already");
}

// A non-ASCII name reaches the file system as typed (on Windows through the wide name), and
// writing empties what was there.
TEST(OpenForWriting, WritesUnderAUtf8NameAndEmptiesTheFileFirst) {
    testing::TempDir dir;
    const auto path = utf8FromPath(dir.path()) + "/M\xC3\xA4rz.html";
    for (const std::string text : {"the first, longer page", "second"}) {
        std::FILE* out = openForWriting(path);
        ASSERT_NE(out, nullptr);
        std::fputs(text.c_str(), out);
        ASSERT_EQ(std::fclose(out), 0);
    }
    EXPECT_TRUE(std::filesystem::exists(dir.path() / std::filesystem::path(u8"M\u00e4rz.html")));
    std::FILE* in = openForReading(path);
    ASSERT_NE(in, nullptr);
    char content[64] = {};
    const auto read = std::fread(content, 1, sizeof content - 1, in);
    std::fclose(in);
    EXPECT_EQ(std::string(content, read), "second");
}

TEST(OpenForWriting, FailsWithErrnoInAMissingFolder) {
    testing::TempDir dir;
    errno = 0;
    EXPECT_EQ(openForWriting(utf8FromPath(dir / "no-such-folder" / "page.html")), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// A page cut short by a full disk would look like a month with less traffic: the page is the
// old one or the new one, never a part, and nothing of the writing is left beside it.
// The same whether each file is written through to the disk at once or, for thousands of
// pages, all later together.
class WriteFileAtomicallyEitherWay : public ::testing::TestWithParam<WriteThrough> {};

INSTANTIATE_TEST_SUITE_P(WriteThroughs, WriteFileAtomicallyEitherWay,
                         ::testing::Values(WriteThrough::Each, WriteThrough::Later),
                         [](const auto& row) {
                             return row.param == WriteThrough::Each ? "each" : "later";
                         });

TEST_P(WriteFileAtomicallyEitherWay, ReplacesTheFileWholeAndLeavesNothingElseBeside) {
    testing::TempDir dir;
    const auto path = utf8FromPath(dir.path()) + "/M\xC3\xA4rz.html";
    auto writeThrough = FileSystemWriteThrough::start(utf8FromPath(dir.path()));
    ASSERT_TRUE(writeThrough) << writeThrough.error();
    for (const std::string text : {"the first, longer page", "second"})
        ASSERT_TRUE(writeFileAtomically(path, text, GetParam()));
    EXPECT_TRUE((*writeThrough)->finish());

    EXPECT_EQ(contentOf(pathFromUtf8(path)), "second");
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        entries.push_back(entry.path());
    EXPECT_EQ(entries, (std::vector<std::filesystem::path>{pathFromUtf8(path)}));
}

TEST_P(WriteFileAtomicallyEitherWay, ReportsAMissingFolder) {
    testing::TempDir dir;
    const auto missing = dir / "no-such-folder";
    const auto written = writeFileAtomically(utf8FromPath(missing / "p.html"), "x", GetParam());
    ASSERT_FALSE(written);
    EXPECT_FALSE(written.error().empty());
    EXPECT_FALSE(FileSystemWriteThrough::start(utf8FromPath(missing)));
}

#ifndef _WIN32
TEST(WriteFileAtomically, KeepsThePermissionsOfTheFileItReplaces) {
    testing::TempDir dir;
    const auto page = dir.write("page.html", "old");
    ::chmod(page.c_str(), 0640);
    ASSERT_TRUE(writeFileAtomically(page.string(), "new"));
    struct stat status {};
    ASSERT_EQ(::stat(page.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
}

// Root writing a report into a folder others may write to: a link planted under the name of a
// temporary file, or under the page's own, must not make it overwrite the file it points to.
TEST(WriteFileAtomically, NeverWritesThroughAPlantedLink) {
    testing::TempDir dir;
    const auto precious = dir.write("precious.txt", "precious");
    const auto page = dir / "vqrlog-2004-03.html";
    std::filesystem::create_symlink(precious, dir / "vqrlog-2004-03.html.tmp");
    std::filesystem::create_symlink(precious, page);

    ASSERT_TRUE(writeFileAtomically(page.string(), "<html>"));
    EXPECT_EQ(contentOf(precious), "precious");
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(page)));
    EXPECT_EQ(contentOf(page), "<html>");
}

// What openLogFile does with an entry, set up in a folder of the test's by `make`, which
// gives the path to open.
struct LogEntry {
    const char* name;
    std::function<std::filesystem::path(const testing::TempDir&, ProtectedFiles&)> make;
    enum { Opened, Absent, Refused } outcome;
    std::string reason;  // when refused: the start of the reason
};

constexpr uid_t kNobody = 65534;

const LogEntry kLogEntries[] = {
    {"regular_file",
     [](const testing::TempDir& dir, ProtectedFiles&) { return dir.write("PA.LOG", "line\n"); },
     LogEntry::Opened, ""},
    {"missing", [](const testing::TempDir& dir, ProtectedFiles&) { return dir / "PA.LOG"; },
     LogEntry::Absent, ""},
    {"folder",
     [](const testing::TempDir& dir, ProtectedFiles&) {
         std::filesystem::create_directory(dir / "PA.LOG");
         return dir / "PA.LOG";
     },
     LogEntry::Absent, ""},
    {"hidden",
     [](const testing::TempDir& dir, ProtectedFiles&) { return dir.write(".PA.LOG", "line\n"); },
     LogEntry::Absent, ""},
    // A relative target is read from the link's folder, not from where the program runs.
    {"relative_link",
     [](const testing::TempDir& dir, ProtectedFiles&) {
         dir.write("archive/PA.LOG", "line\n");
         std::filesystem::create_directory(dir / "logs");
         std::filesystem::create_symlink("../archive/PA.LOG", dir / "logs" / "PA.LOG");
         return dir / "logs" / "PA.LOG";
     },
     LogEntry::Opened, ""},
    {"link_loop",
     [](const testing::TempDir& dir, ProtectedFiles&) {
         std::filesystem::create_symlink("b", dir / "a");
         std::filesystem::create_symlink("a", dir / "b");
         return dir / "a";
     },
     LogEntry::Refused, std::strerror(ELOOP)},
    // Every link on the way is asked, not just the one in the log folder.
    {"second_link_of_another_user",
     [](const testing::TempDir& dir, ProtectedFiles&) {
         dir.write("archive/PA.LOG", "line\n");
         std::filesystem::create_directory(dir / "shared");
         std::filesystem::create_symlink(dir / "archive" / "PA.LOG", dir / "shared" / "link");
         if (::lchown((dir / "shared" / "link").c_str(), kNobody, kNobody) != 0)
             ADD_FAILURE() << "lchown: " << std::strerror(errno);
         std::filesystem::create_symlink(dir / "shared" / "link", dir / "PA.LOG");
         return dir / "PA.LOG";
     },
     LogEntry::Refused, "die symbolische Verknüpfung gehört weder root"},
    // A second name of the database is still the database.
    {"hard_link_to_the_database",
     [](const testing::TempDir& dir, ProtectedFiles& protectedFiles) {
         const auto database = dir.write("data/logs.db", "SQLite format 3");
         protectedFiles.files = {database.string()};
         std::filesystem::create_hard_link(database, dir / "PA.LOG");
         return dir / "PA.LOG";
     },
     LogEntry::Refused, "es ist die Datenbank"},
};

class OpenLogFile : public ::testing::TestWithParam<LogEntry> {};

INSTANTIATE_TEST_SUITE_P(Entries, OpenLogFile, ::testing::ValuesIn(kLogEntries),
                         testing::CaseName());

TEST_P(OpenLogFile, OpensOnlyWhatItMay) {
    if (::geteuid() != 0) GTEST_SKIP() << "the tests of file owners run as root";
    const LogEntry& entry = GetParam();
    testing::TempDir dir;
    ProtectedFiles protectedFiles;
    const auto path = entry.make(dir, protectedFiles);

    const auto opened = openLogFile(path.string(), protectedFiles);
    switch (entry.outcome) {
        case LogEntry::Opened: {
            ASSERT_TRUE(opened) << opened.error().reason;
            struct stat status {};
            ASSERT_EQ(::stat(path.c_str(), &status), 0);
            EXPECT_EQ(opened->identity, (FileIdentity{status.st_dev, status.st_ino}));
            EXPECT_EQ(opened->size, 5u);
            char line[8] = {};
            EXPECT_EQ(std::fread(line, 1, sizeof line, opened->file.get()), 5u);
            break;
        }
        case LogEntry::Absent:
            ASSERT_FALSE(opened);
            EXPECT_TRUE(opened.error().absent);
            break;
        case LogEntry::Refused:
            ASSERT_FALSE(opened);
            EXPECT_FALSE(opened.error().absent);
            EXPECT_TRUE(opened.error().reason.starts_with(entry.reason)) << opened.error().reason;
            break;
    }
}
#endif

TEST(HiddenFiles, ADotNameIsHiddenEverywhere) {
    testing::TempDir dir;
    EXPECT_TRUE(isHiddenOrSystem(dir.write(".PA_M_03.LOG", "x")));
    EXPECT_FALSE(isHiddenOrSystem(dir.write("PA_M_03.LOG", "x")));
}

}  // namespace
}  // namespace vqrlog::platform
