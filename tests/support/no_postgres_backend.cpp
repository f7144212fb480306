#include <stdexcept>

#include "support/postgres_backend.h"

namespace vqrlog::testing {

// Never reached: makeTestBackend skips PostgreSQL tests in a build without its backend.
std::unique_ptr<TestBackend> makePostgresBackend(const std::string&) {
    throw std::logic_error("this build has no PostgreSQL backend");
}

}  // namespace vqrlog::testing
