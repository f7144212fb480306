#include "run/offer_order.h"

#include <fmt/format.h>

namespace vqrlog {

std::vector<OfferedFile> offeredFiles(int month, int year) {
    std::vector<OfferedFile> files;
    files.reserve(kOfferedNameCount);
    for (const auto kind : kOfferOrder)
        files.push_back({kind, fmt::format("{}_M_{:02}.LOG", kindCode(kind), month)});
    for (int day = kDaysOffered; day >= 1; --day)
        for (const auto kind : kOfferOrder)
            files.push_back({kind, fmt::format("{}{:02}{:02}{:02}.LOG", kindCode(kind), year % 100,
                                               month, day)});
    return files;
}

}  // namespace vqrlog
