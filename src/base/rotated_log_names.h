#pragma once
// logrotate's names for a log it rotated by renaming it (or copied before emptying it,
// copytruncate): "PA_M_12.LOG.1" (numbered: the higher, the older) or "PA_M_12.LOG-20261215"
// (dateext: the date it was rotated, at least eight digits), each also compressed (".gz"
// appended). The import reads such a file as the earlier part of the log it was rotated from.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vqrlog {

struct RotatedName {
    std::string_view log;  // the name of the log it was rotated from, as `fileName` spells it
    // Its place among the files rotated from that log: the larger, the younger. Numbered files
    // come before dated ones (a folder holds one form unless logrotate's settings changed).
    std::int64_t youngerRank = 0;
};

// What the file name `fileName` (no folder; ".gz" or not) says of a rotated log; none when it
// carries no rotation suffix.
std::optional<RotatedName> rotatedName(std::string_view fileName);

}  // namespace vqrlog
