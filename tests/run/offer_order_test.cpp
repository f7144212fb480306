/*
 * Checks the names and kinds offered for one month by sampling both ends of the list.
 */
#include "run/offer_order.h"

#include <gtest/gtest.h>

namespace vqrlog {
namespace {

TEST(OfferOrder, MonthlyFilesThenEachDayFrom31DownTo1) {
    const auto files = offeredFiles(2, 2004);
    // Four monthly names plus 31 days of four names each give 4 + 124 = 128, so even February is
    // offered days 30 and 31.
    ASSERT_EQ(files.size(), 128u);
    const char* const expectedStart[] = {"PA_M_02.LOG",  "PU_M_02.LOG",  "PE_M_02.LOG",
                                         "PC_M_02.LOG",  "PA040231.LOG", "PU040231.LOG",
                                         "PE040231.LOG", "PC040231.LOG", "PA040230.LOG"};
    for (std::size_t i = 0; i < std::size(expectedStart); ++i)
        EXPECT_EQ(files[i].name, expectedStart[i]) << i;
    EXPECT_EQ(files[4].kind, LogKind::PA);
    EXPECT_EQ(files[6].kind, LogKind::PE);
    EXPECT_EQ(files.back().name, "PC040201.LOG");
    EXPECT_EQ(files.back().kind, LogKind::PC);
}

}  // namespace
}  // namespace vqrlog
