#include "db/citus.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vqrlog::db {

CitusNode citusNode(StatementRunner& database) {
    if (database.engine() != Engine::PostgreSQL) return CitusNode::None;
    if (database.execute("SELECT 1 FROM pg_catalog.pg_extension WHERE extname = 'citus'").empty())
        return CitusNode::None;
    // The coordinator is group 0; each worker has a group of its own.
    const auto group = database.execute("SELECT groupid FROM pg_catalog.pg_dist_local_group");
    return !group.empty() && group[0][0] == "0" ? CitusNode::Coordinator : CitusNode::Worker;
}

void distributeTables(StatementRunner& database, std::span<const TableDef> tables, int shardCount) {
    const SqlValue shards{std::to_string(shardCount)};
    database.execute("SELECT set_config('citus.shard_count', $1, true)", std::span(&shards, 1));
    // The first distributed table starts a colocation group of its own ("default" would join
    // any other table with as many shards, vqrlog's or not); the others join it.
    std::optional<std::string> first;
    for (const auto& table : tables) {
        std::vector<SqlValue> values = {std::string(table.name)};
        if (table.distributedBy.empty()) {
            database.execute("SELECT create_reference_table($1::regclass)", values);
            continue;
        }
        values.emplace_back(std::string(table.distributedBy));
        values.emplace_back(first.value_or("none"));
        database.execute(
            "SELECT create_distributed_table($1::regclass, $2::text,"
            " colocate_with => $3::text)",
            values);
        if (!first) first = std::string(table.name);
    }
}

}  // namespace vqrlog::db
