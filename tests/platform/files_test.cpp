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

TEST(HiddenFiles, ADotNameIsHiddenEverywhere) {
    testing::TempDir dir;
    EXPECT_TRUE(isHiddenOrSystem(dir.write(".PA_M_03.LOG", "x")));
    EXPECT_FALSE(isHiddenOrSystem(dir.write("PA_M_03.LOG", "x")));
}

}  // namespace
}  // namespace vqrlog::platform
