// vqrlog-schema ENGINE PART FILE: writes a schema file (ENGINE sqlite or postgres, PART tables
// or ledger), for the build to install beside the programs. Not installed itself.

#include <fmt/format.h>

#include <fstream>
#include <string_view>

#include "db/schema.h"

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
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out << schemaFile(engine == "postgres" ? Engine::PostgreSQL : Engine::SQLite,
                      part == "ledger" ? ledgerTables() : importTables());
    out.close();
    if (!out) {
        fmt::print(stderr, "vqrlog-schema: {} can't be written\n", argv[3]);
        return 1;
    }
    return 0;
}
