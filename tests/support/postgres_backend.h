#pragma once
// The PostgreSQL side of the test backends, in a file of its own: a build without the
// PostgreSQL backend (Windows) has no libpq and links no_postgres_backend.cpp instead.

#include <memory>
#include <string>

#include "support/test_backend.h"

namespace vqrlog::testing {

// A schema of the test's own on the server `server`.
std::unique_ptr<TestBackend> makePostgresBackend(const std::string& server);

}  // namespace vqrlog::testing
