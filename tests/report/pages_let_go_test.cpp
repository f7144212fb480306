// The pages of months the retention let go: only vqrlog-report's own files of those months and
// years go, never through a link, and a folder with anything else in it stays.

#include "report/pages_let_go.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "support/test_support.h"

namespace vqrlog::report {
namespace {

namespace fs = std::filesystem;

TEST(PagesLetGo, RemovesTheOwnPagesOfMonthsAndYearsBeforeTheFirstKept) {
    testing::TempDir dir;
    const auto folder = dir / "pages";
    struct Entry {
        const char* path;
        bool stays;
    };
    const Entry entries[] = {
        {"vqrlog-2026-06.html", false},
        {"vqrlog-2026-07.html", true},  // the first month kept
        {"vqrlog-2025-12.html", false},
        {"vqrlog-2025.html", false},
        {"vqrlog-2026.html", true},  // the first kept month's year
        {"index.html", true},
        {"vqrlog-2026-05/benutzer-anna.html", false},
        {"vqrlog-2026-05/rechner-10.0.0.1.html", false},
        {"vqrlog-2026-05/rechner.html", false},
        {"vqrlog-2026-04/benutzer-bruno.html", false},
        {"vqrlog-2026-04/notizen.txt", true},  // someone else's: its folder stays
        {"vqrlog-2026-07/benutzer-carla.html", true},
        {"vqrlog-2026-13.html", true},  // no month
        {"vqrlog-2026-06.html.alt", true},
        {"vqrlog-2026-6.html", true},
        {"andere/vqrlog-2025-01.html", true},  // in a folder of no month
    };
    for (const auto& entry : entries) dir.write(std::string("pages/") + entry.path, "x");
    // A page's name on a link to a file elsewhere: neither the link nor the file goes. Windows
    // lets only some accounts make links; there the case is left out.
    const auto elsewhere = dir.write("elsewhere.html", "kept");
    std::error_code linkFailed;
    fs::create_symlink(elsewhere, folder / "vqrlog-2026-03.html", linkFailed);

    const auto removed = removePagesBefore(folder, {7, 2026});
    ASSERT_TRUE(removed) << removed.error();
    std::size_t gone = 0;
    for (const auto& entry : entries) {
        EXPECT_EQ(fs::exists(folder / entry.path), entry.stays) << entry.path;
        if (!entry.stays) ++gone;
    }
    EXPECT_EQ(*removed, gone);
    EXPECT_FALSE(fs::exists(folder / "vqrlog-2026-05"));
    if (!linkFailed) {
        EXPECT_TRUE(fs::is_symlink(folder / "vqrlog-2026-03.html"));
    }
    EXPECT_EQ(testing::fileBytes(elsewhere), "kept");

    const auto again = removePagesBefore(folder, {7, 2026});
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, 0u);
    EXPECT_FALSE(removePagesBefore(dir / "missing", {7, 2026}));
}

}  // namespace
}  // namespace vqrlog::report
