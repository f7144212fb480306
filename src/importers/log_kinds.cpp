#include "importers/log_kinds.h"

#include <array>

#include "importers/access_log.h"
#include "importers/connection_log.h"
#include "importers/error_log.h"
#include "importers/user_log.h"

namespace vqrlog {

namespace {
using Importer = void (*)(const std::string&, ImportContext&);

// In the order of LogKind.
constexpr std::array<Importer, kLogKindCount> kImporters = {importPAlog, importPUlog, importPClog,
                                                            importPElog};
}  // namespace

void importLogFile(LogKind kind, const std::string& datei, ImportContext& context) {
    kImporters[indexOf(kind)](datei, context);
}

}  // namespace vqrlog
