#include "db/ledger.h"

#include <fmt/format.h>

#include <charconv>

#include "db/tables.h"

namespace vqrlog::db {

namespace {

constexpr std::string_view kSqliteLedger =
#include "ledger_sqlite.inc"
    ;
constexpr std::string_view kPostgresLedger =
#include "ledger_postgres.inc"
    ;

std::vector<SqlRow> run(Database& database, std::string_view sql,
                        std::initializer_list<SqlValue> parameters = {}) {
    return database.execute(sql, std::span(parameters.begin(), parameters.size()));
}

std::int64_t number(const std::optional<std::string>& text) {
    std::int64_t value = 0;
    if (text) std::from_chars(text->data(), text->data() + text->size(), value);
    return value;
}

SqlValue dateTime(const std::optional<DateTime>& value) {
    if (!value) return nullptr;
    return toStoredText(*value);
}

// A date-time column read back in the stored form, whatever the server's DateStyle.
std::string storedForm(Engine engine, std::string_view column) {
    if (engine == Engine::PostgreSQL)
        return fmt::format("to_char({}, 'YYYY-MM-DD HH24:MI:SS')", column);
    return std::string(column);
}

bool hasTable(Database& database, std::string_view table) {
    const SqlValue name{std::string(table)};
    if (database.engine() == Engine::PostgreSQL)
        return !run(database, "SELECT 1 WHERE to_regclass($1) IS NOT NULL", {name}).empty();
    return !run(database, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = $1", {name})
                .empty();
}

bool hasImportId(Database& database, std::string_view table) {
    const SqlValue name{std::string(table)};
    const SqlValue column{std::string(kImportIdColumn)};
    if (database.engine() == Engine::PostgreSQL)
        return !run(database,
                    "SELECT 1 FROM pg_catalog.pg_attribute WHERE attrelid = to_regclass($1)"
                    " AND attname = $2 AND NOT attisdropped",
                    {name, column})
                    .empty();
    return !run(database, "SELECT 1 FROM pragma_table_info($1) WHERE name = $2", {name, column})
                .empty();
}

}  // namespace

std::string_view ledgerSchema(Engine engine) {
    return engine == Engine::PostgreSQL ? kPostgresLedger : kSqliteLedger;
}

bool hasLedger(Database& database) {
    return hasTable(database, kLedgerRelations[0]) && hasTable(database, kLedgerRelations[1]);
}

void addLedger(Database& database) {
    for (const auto& table : importTables()) {
        // A missing table fails the import where it writes to it, with the table's name.
        if (hasImportId(database, table.name) || !hasTable(database, table.name)) continue;
        run(database, fmt::format("ALTER TABLE \"{}\" ADD COLUMN \"{}\" integer", table.name,
                                  kImportIdColumn));
    }
    if (hasLedger(database)) return;
    // One statement at a time, as both engines prepare them; each ends its line with ";".
    const std::string_view schema = ledgerSchema(database.engine());
    for (std::size_t start = 0; start < schema.size();) {
        auto end = schema.find(";\n", start);
        if (end == std::string_view::npos) end = schema.size();
        const auto statement = schema.substr(start, end - start);
        if (statement.find("CREATE") != std::string_view::npos) run(database, statement);
        start = end + 2;
    }
}

std::int64_t nextImportId(Database& database) {
    return number(run(database, "SELECT coalesce(max(\"id\"), 0) + 1 FROM \"proxy_import\"")
                      .at(0)
                      .at(0));
}

bool ledgerHoldsMonth(Database& database, int month, int year) {
    return !run(database,
                "SELECT 1 FROM \"proxy_import\" WHERE \"month\" = $1 AND \"year\" = $2 LIMIT 1",
                {std::int64_t{month}, std::int64_t{year}})
                .empty();
}

std::optional<ImportedFile> findImportedFile(Database& database, std::string_view sha256) {
    const auto rows = run(database,
                          "SELECT f.\"path\", i.\"month\", i.\"year\" FROM \"proxy_import_file\" f"
                          " JOIN \"proxy_import\" i ON i.\"id\" = f.\"import_id\""
                          " WHERE f.\"sha256\" = $1 ORDER BY i.\"id\" LIMIT 1",
                          {std::string(sha256)});
    if (rows.empty()) return std::nullopt;
    return ImportedFile{rows[0][0].value_or(""), static_cast<int>(number(rows[0][1])),
                        static_cast<int>(number(rows[0][2]))};
}

void recordImport(Database& database, const ImportEntry& entry,
                  std::span<const ImportFileEntry> files) {
    run(database,
        "INSERT INTO \"proxy_import\" (\"id\", \"month\", \"year\", \"started\", \"finished\","
        " \"program\", \"version\", \"login\", \"pa_rows\", \"pu_rows\", \"pc_rows\","
        " \"pe_rows\", \"rejected\") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12,"
        " $13)",
        {entry.id, std::int64_t{entry.month}, std::int64_t{entry.year}, entry.started,
         entry.finished, entry.program, entry.version, entry.login,
         entry.rows[indexOf(LogKind::PA)], entry.rows[indexOf(LogKind::PU)],
         entry.rows[indexOf(LogKind::PC)], entry.rows[indexOf(LogKind::PE)], entry.rejected});
    for (const auto& file : files) {
        run(database,
            "INSERT INTO \"proxy_import_file\" (\"import_id\", \"path\", \"kind\", \"size\","
            " \"modified\", \"sha256\", \"rows\", \"rejects\", \"first_datetime\","
            " \"last_datetime\") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
            {entry.id, file.path, std::string(kindCode(file.kind)), file.size,
             toStoredText(file.modified), file.sha256, file.rows, file.rejects,
             dateTime(file.first), dateTime(file.last)});
    }
}

std::vector<ImportEntry> importsOf(Database& database, std::optional<int> month,
                                   std::optional<int> year) {
    const Engine engine = database.engine();
    const std::string sql = fmt::format(
        "SELECT i.\"id\", i.\"month\", i.\"year\", {}, {}, i.\"program\", i.\"version\","
        " i.\"login\", i.\"pa_rows\", i.\"pu_rows\", i.\"pc_rows\", i.\"pe_rows\", i.\"rejected\","
        " (SELECT count(*) FROM \"proxy_import_file\" f WHERE f.\"import_id\" = i.\"id\")"
        " FROM \"proxy_import\" i{} ORDER BY i.\"year\", i.\"month\", i.\"id\"",
        storedForm(engine, "i.\"started\""), storedForm(engine, "i.\"finished\""),
        month && year ? " WHERE i.\"month\" = $1 AND i.\"year\" = $2" : "");
    std::vector<SqlRow> rows;
    if (month && year)
        rows = run(database, sql, {std::int64_t{*month}, std::int64_t{*year}});
    else
        rows = run(database, sql);
    std::vector<ImportEntry> entries;
    for (const auto& row : rows) {
        ImportEntry& entry = entries.emplace_back();
        entry.id = number(row[0]);
        entry.month = static_cast<int>(number(row[1]));
        entry.year = static_cast<int>(number(row[2]));
        entry.started = row[3].value_or("");
        entry.finished = row[4].value_or("");
        entry.program = row[5].value_or("");
        entry.version = row[6].value_or("");
        entry.login = row[7].value_or("");
        for (std::size_t kind = 0; kind < kLogKindCount; ++kind)
            entry.rows[kind] = number(row[8 + kind]);
        entry.rejected = number(row[12]);
        entry.files = number(row[13]);
    }
    return entries;
}

std::vector<MonthBeforeLedger> monthsBeforeLedger(Database& database) {
    const bool postgres = database.engine() == Engine::PostgreSQL;
    const std::string sql = fmt::format(
        "SELECT {}, {}, count(*) FROM \"proxy_access\""
        " WHERE \"datetime\" >= '1900-01-01 00:00:00'{} GROUP BY 2, 1 ORDER BY 2, 1",
        postgres ? "extract(month FROM \"datetime\")::integer"
                 : "CAST(substr(\"datetime\", 6, 2) AS INTEGER)",
        postgres ? "extract(year FROM \"datetime\")::integer"
                 : "CAST(substr(\"datetime\", 1, 4) AS INTEGER)",
        hasImportId(database, tableOf(LogKind::PA).name) ? " AND \"import_id\" IS NULL" : "");
    std::vector<MonthBeforeLedger> months;
    for (const auto& row : run(database, sql))
        months.push_back({static_cast<int>(number(row[0])), static_cast<int>(number(row[1])),
                          number(row[2])});
    return months;
}

void removeImport(Database& database, std::int64_t importId) {
    for (const auto& table : importTables())
        run(database, fmt::format("DELETE FROM \"{}\" WHERE \"{}\" = $1", table.name,
                                  kImportIdColumn),
            {importId});
    run(database, "DELETE FROM \"proxy_import_file\" WHERE \"import_id\" = $1", {importId});
    run(database, "DELETE FROM \"proxy_import\" WHERE \"id\" = $1", {importId});
}

}  // namespace vqrlog::db
