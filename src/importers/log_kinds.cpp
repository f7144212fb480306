#include "importers/log_kinds.h"

#include <array>

#include "importers/access_log.h"
#include "importers/connection_log.h"
#include "importers/error_log.h"
#include "importers/user_log.h"

namespace vqrlog {

namespace {
struct Importer {
    LogKind kind;
    void (*import)(const std::string& datei, ImportContext& context, const FilePart& part);
};

constexpr std::array<Importer, kLogKindCount> kImporters = {{{LogKind::PA, importPAlog},
                                                             {LogKind::PU, importPUlog},
                                                             {LogKind::PC, importPClog},
                                                             {LogKind::PE, importPElog}}};

constexpr bool importersFollowTheKinds() {
    for (std::size_t k = 0; k < kLogKindCount; ++k)
        if (kImporters[k].kind != kLogKinds[k].kind) return false;
    return true;
}
static_assert(importersFollowTheKinds(), "one importer per log kind, in the kinds' order");
}  // namespace

void importLogFile(LogKind kind, const std::string& datei, ImportContext& context,
                   const FilePart& part) {
    kImporters[indexOf(kind)].import(datei, context, part);
}

}  // namespace vqrlog
