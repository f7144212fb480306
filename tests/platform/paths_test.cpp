// Paths as UTF-8 text: made from it and read back through the file system unchanged, and the
// folder separators a user may type.

#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/test_support.h"

namespace vqrlog::platform {
namespace {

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

}  // namespace
}  // namespace vqrlog::platform
