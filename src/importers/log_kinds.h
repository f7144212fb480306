#pragma once
// The importer of each log kind, reached by kind.

#include <string>

#include "base/log_kind.h"
#include "importers/log_import_frame.h"

namespace vqrlog {

// Imports one log file of `kind` (importPAlog, importPUlog, importPClog or importPElog).
void importLogFile(LogKind kind, const std::string& datei, ImportContext& context,
                   const FilePart& part = {});

}  // namespace vqrlog
