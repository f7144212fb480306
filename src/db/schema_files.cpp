// vqrlog-schema ENGINE PART FILE: writes a schema file (ENGINE sqlite or postgres, PART tables
// or ledger), for the build to install beside the programs. Not installed itself.

#include <fmt/format.h>

#include <string_view>

#include "db/schema.h"
#include "platform/files.h"

int main(int argc, char** argv) {
    using namespace vqrlog::db;
    const auto usage = [] {
        fmt::print(stderr, "usage: vqrlog-schema sqlite|postgres tables|ledger FILE\n");
        return 2;
    };
    if (argc != 4) return usage();
    const std::string_view engine = argv[1], part = argv[2];
    if ((engine != "sqlite" && engine != "postgres") || (part != "tables" && part != "ledger"))
        return usage();
    const auto written = vqrlog::platform::writeFileAtomically(
        argv[3], schemaFile(engine == "postgres" ? Engine::PostgreSQL : Engine::SQLite,
                            part == "ledger" ? ledgerTables() : importTables()));
    if (!written) {
        fmt::print(stderr, "vqrlog-schema: {} can't be written: {}\n", argv[3], written.error());
        return 1;
    }
    return 0;
}
