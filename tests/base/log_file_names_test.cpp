// The names the proxy gives its log files, and which of them belong to a month.

#include "base/log_file_names.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace vqrlog {
namespace {

using testing::CaseName;

// A daily name holds the last two digits of the year, then month and day, each padded to two: 1
// December 1998 gives 981201. A monthly name holds no year.
TEST(LogFileNames, MonthlyAndDailyNamesOfEveryKind) {
    EXPECT_EQ(monthlyLogName(LogKind::PC, 3), "PC_M_03.LOG");
    EXPECT_EQ(dailyLogName(LogKind::PE, 1998, 12, 1), "PE981201.LOG");
    EXPECT_EQ(dailyLogName(LogKind::PA, 2004, 3, 31), "PA040331.LOG");
}

struct FileCase {
    std::string name;
    std::string path;
    bool ofMarch2004;
};
class FileOfMonth : public ::testing::TestWithParam<FileCase> {};
TEST_P(FileOfMonth, ByTheNameTheProxyGivesIt) {
    EXPECT_EQ(isFileOfMonth(GetParam().path, 3, 2004), GetParam().ofMarch2004);
}
// PA_M_03.LOG counts for March 2004 although its name cannot tell the year, while the daily
// PU030315.LOG is refused as 2003. Just the last part of the path is judged, with a backslash as
// separator too, and upper or lower case makes no difference.
INSTANTIATE_TEST_SUITE_P(
    Names, FileOfMonth,
    ::testing::Values(FileCase{"monthly", "/logs/PA_M_03.LOG", true},
                      FileCase{"daily_lower_case", "C:\\logs\\pc040331.log", true},
                      FileCase{"other_month", "/logs/PE040231.LOG", false},
                      FileCase{"other_year", "/logs/PU030315.LOG", false},
                      FileCase{"monthly_other_month", "/logs/PA_M_04.LOG", false},
                      FileCase{"unknown_kind", "/logs/PX040315.LOG", false},
                      FileCase{"folder_named_like_a_log", "/PA040315.LOG/x.txt", false},
                      FileCase{"monthly_lower_case", "pe_m_03.log", true}),
    CaseName{});

}  // namespace
}  // namespace vqrlog
