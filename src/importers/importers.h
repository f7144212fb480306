#pragma once
// The four log importers, and a way to reach the right one by kind.

#include <string>

#include "access_log.h"
#include "connection_log.h"
#include "error_log.h"
#include "log_import_frame.h"
#include "user_log.h"

namespace vqrlog {

inline void importLogFile(LogKind kind, const std::string& datei, ImportContext& context) {
    switch (kind) {
        case LogKind::PA:
            importPAlog(datei, context);
            break;
        case LogKind::PU:
            importPUlog(datei, context);
            break;
        case LogKind::PC:
            importPClog(datei, context);
            break;
        case LogKind::PE:
            importPElog(datei, context);
            break;
    }
}

}  // namespace vqrlog
