// Files by UTF-8 names, on the system the tests run on (Linux, and Windows under Wine).

#include "platform/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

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

TEST(HiddenFiles, ADotNameIsHiddenEverywhere) {
    testing::TempDir dir;
    EXPECT_TRUE(isHiddenOrSystem(dir.write(".PA_M_03.LOG", "x")));
    EXPECT_FALSE(isHiddenOrSystem(dir.write("PA_M_03.LOG", "x")));
}

}  // namespace
}  // namespace vqrlog::platform
