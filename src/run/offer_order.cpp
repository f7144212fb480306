/*
 * Computes the names from month and year alone, without looking at any folder.
 */
#include "run/offer_order.h"

#include "base/log_file_names.h"

namespace vqrlog {

std::vector<OfferedFile> offeredFiles(int month, int year) {
    std::vector<OfferedFile> files;
    files.reserve(kOfferedNameCount);
    // Monthly names carry no year: March 1998 and March 1999 both give PA_M_03.LOG.
    for (const auto kind : kOfferOrder) files.push_back({kind, monthlyLogName(kind, month)});
    for (int day = kDaysOffered; day >= 1; --day)
        for (const auto kind : kOfferOrder)
            files.push_back({kind, dailyLogName(kind, year, month, day)});
    return files;
}

}  // namespace vqrlog
