// Files by UTF-8 names, on the system the tests run on (Linux, and Windows under Wine).

#include "platform/files.h"

#include <gtest/gtest.h>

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

// "Zürich" must reach the file system as "Zürich", not as its bytes read in some code page,
// and come back from a folder listing as the same UTF-8 text.
TEST(Utf8Paths, RoundTripThroughTheFileSystem) {
    testing::TempDir dir;
    const std::string folder = utf8FromPath(dir.path()) + folderSeparator() + "M\xC3\xA4rz";
    std::filesystem::create_directory(pathFromUtf8(folder));
    const std::string file = folder + folderSeparator() + "Z\xC3\xBCrich.db";
    ASSERT_TRUE(createFileIfAbsent(file));

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(pathFromUtf8(folder)))
        names.push_back(utf8FromPath(entry.path().filename()));
    EXPECT_EQ(names, std::vector<std::string>{"Z\xC3\xBCrich.db"});

    std::FILE* opened = openForReading(file);
    ASSERT_NE(opened, nullptr);
    std::fclose(opened);
    EXPECT_EQ(utf8FromPath(pathFromUtf8(file)), file);
}

TEST(FolderSeparator, SlashIsAlwaysOne) {
    EXPECT_TRUE(isFolderSeparator('/'));
    EXPECT_TRUE(isFolderSeparator(folderSeparator()));
    EXPECT_FALSE(isFolderSeparator('.'));
    EXPECT_FALSE(isFolderSeparator(':'));
}

TEST(HiddenFiles, ADotNameIsHiddenEverywhere) {
    testing::TempDir dir;
    EXPECT_TRUE(isHiddenOrSystem(dir.write(".PA_M_03.LOG", "x")));
    EXPECT_FALSE(isHiddenOrSystem(dir.write("PA_M_03.LOG", "x")));
}

}  // namespace
}  // namespace vqrlog::platform
