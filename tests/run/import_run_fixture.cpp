// The suite the import run's test files share, run on each backend.

#include "run/import_run_fixture.h"

namespace vqrlog {

INSTANTIATE_TEST_SUITE_P(Backends, ImportRunTest, ::testing::ValuesIn(testing::kAllBackends),
                         [](const auto& row) { return testing::backendName(row.param); });

}  // namespace vqrlog
