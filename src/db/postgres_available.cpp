#include "db/backends.h"

namespace vqrlog::db {

bool hasPostgresBackend() {
    return true;
}

}  // namespace vqrlog::db
