#include "offer_order.h"

#include <fmt/format.h>

namespace vqrlog {

std::vector<OfferedFile> offeredFiles(int month, int year) {
    // The proxy's own order: access, user, error, connection.
    static constexpr LogKind order[] = {LogKind::PA, LogKind::PU, LogKind::PE, LogKind::PC};
    std::vector<OfferedFile> files;
    files.reserve(128);
    for (const auto kind : order)
        files.push_back({kind, fmt::format("{}_M_{:02}.LOG", kindCode(kind), month)});
    for (int day = 31; day >= 1; --day)
        for (const auto kind : order)
            files.push_back({kind, fmt::format("{}{:02}{:02}{:02}.LOG", kindCode(kind), year % 100,
                                               month, day)});
    return files;
}

}  // namespace vqrlog
