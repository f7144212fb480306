// logrotate's names for a log rotated away, and their order among a log's rotated files.

#include "base/rotated_log_names.h"

#include <gtest/gtest.h>

#include <string>

#include "base/log_file_names.h"
#include "support/test_support.h"

namespace vqrlog {
namespace {

using testing::CaseName;

struct RotatedCase {
    std::string name;
    std::string fileName;
    std::string log;  // "" when it is no rotated log
    std::int64_t youngerRank = 0;
};
class RotatedNames : public ::testing::TestWithParam<RotatedCase> {};
TEST_P(RotatedNames, SayTheLogTheyWereRotatedFromAndTheirAge) {
    const auto& c = GetParam();
    const auto rotated = rotatedName(c.fileName);
    if (c.log.empty()) {
        EXPECT_FALSE(rotated) << rotated->log;
        return;
    }
    ASSERT_TRUE(rotated);
    EXPECT_EQ(rotated->log, c.log);
    EXPECT_EQ(rotated->youngerRank, c.youngerRank);
}
INSTANTIATE_TEST_SUITE_P(
    Names, RotatedNames,
    ::testing::Values(RotatedCase{"numbered", "PA_M_12.LOG.1", "PA_M_12.LOG", -1},
                      RotatedCase{"numbered_older", "pa_m_12.log.12", "pa_m_12.log", -12},
                      RotatedCase{"numbered_compressed", "PA_M_12.LOG.2.gz", "PA_M_12.LOG", -2},
                      RotatedCase{"dated", "PA_M_12.LOG-20261215", "PA_M_12.LOG", 20261215},
                      RotatedCase{"dated_compressed_upper", "PA041214.LOG-2004121503.GZ",
                                  "PA041214.LOG", 2004121503},
                      RotatedCase{"plain_log", "PA_M_12.LOG", "", 0},
                      RotatedCase{"compressed_log", "PA_M_12.LOG.gz", "", 0},
                      RotatedCase{"number_zero", "PA_M_12.LOG.0", "", 0},
                      RotatedCase{"short_date", "PA_M_12.LOG-1215", "", 0},
                      RotatedCase{"letters", "PA_M_12.LOG.old", "", 0},
                      RotatedCase{"nothing_before", ".1", "", 0}),
    CaseName{});

TEST(RotatedNames, AreFilesOfTheMonthOfTheLogTheyWereRotatedFrom) {
    EXPECT_TRUE(isFileOfMonth("/logs/PA_M_03.LOG.1", 3, 2004));
    EXPECT_TRUE(isFileOfMonth("/logs/pa040331.log-20040401.gz", 3, 2004));
    EXPECT_FALSE(isFileOfMonth("/logs/PA_M_04.LOG.1", 3, 2004));
    EXPECT_FALSE(isFileOfMonth("/logs/PA_M_03.LOG.x", 3, 2004));
}

}  // namespace
}  // namespace vqrlog
