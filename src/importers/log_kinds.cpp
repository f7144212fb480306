/*
 * Sends a log file to the importer of its kind through a table indexed by that kind.
 */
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

// The position counts, not the kind field: importLogFile takes the entry at indexOf(kind) without
// comparing kinds.
constexpr auto kImporters = std::to_array<Importer>({{LogKind::PA, importPAlog},
                                                     {LogKind::PU, importPUlog},
                                                     {LogKind::PC, importPClog},
                                                     {LogKind::PE, importPElog}});
// Two entries swapped would send logs to the wrong parser; this stops the build instead.
static_assert(followsTheKinds(kImporters), "one importer per log kind, in the kinds' order");
}  // namespace

void importLogFile(LogKind kind, const std::string& datei, ImportContext& context,
                   const FilePart& part) {
    kImporters[indexOf(kind)].import(datei, context, part);
}

}  // namespace vqrlog
