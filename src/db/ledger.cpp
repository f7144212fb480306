#include "db/ledger.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "db/citus.h"
#include "db/schema.h"
#include "db/tables.h"

namespace vqrlog::db {

namespace {

std::vector<SqlRow> run(StatementRunner& database, std::string_view sql,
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

bool hasTable(StatementRunner& database, std::string_view table) {
    const SqlValue name{std::string(table)};
    if (database.engine() == Engine::PostgreSQL)
        return !run(database, "SELECT 1 WHERE to_regclass($1) IS NOT NULL", {name}).empty();
    return !run(database, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = $1", {name})
                .empty();
}

bool hasIndex(StatementRunner& database, std::string_view index) {
    const SqlValue name{std::string(index)};
    if (database.engine() == Engine::PostgreSQL)
        return !run(database, "SELECT 1 WHERE to_regclass(quote_ident($1)) IS NOT NULL", {name})
                    .empty();
    return !run(database, "SELECT 1 FROM sqlite_schema WHERE type = 'index' AND name = $1", {name})
                .empty();
}

bool hasColumn(StatementRunner& database, std::string_view table, std::string_view columnName) {
    const SqlValue name{std::string(table)};
    const SqlValue column{std::string(columnName)};
    if (database.engine() == Engine::PostgreSQL)
        return !run(database,
                    "SELECT 1 FROM pg_catalog.pg_attribute WHERE attrelid = to_regclass($1)"
                    " AND attname = $2 AND NOT attisdropped",
                    {name, column})
                    .empty();
    return !run(database, "SELECT 1 FROM pragma_table_info($1) WHERE name = $2", {name, column})
                .empty();
}

bool hasImportId(StatementRunner& database, std::string_view table) {
    return hasColumn(database, table, kImportIdColumn);
}

const TableDef& runTable() {
    return ledgerTables()[0];
}

// "\"a\", \"b\", ..." of `columns`.
std::string columnList(std::span<const Column> columns, std::string_view prefix = {}) {
    std::string list;
    for (const auto& column : columns)
        list += fmt::format("{}{}\"{}\"", list.empty() ? "" : ", ", prefix, column.name);
    return list;
}

}  // namespace

bool hasLedger(StatementRunner& database) {
    for (const auto& table : ledgerTables())
        if (!hasTable(database, table.name)) return false;
    return true;
}

void addLedger(Database& database) {
    const Engine engine = database.engine();
    std::vector<std::string> statements;
    for (const auto& table : importTables()) {
        // A missing table fails the import where it writes to it, with the table's name.
        if (!hasTable(database, table.name)) continue;
        if (!hasImportId(database, table.name))
            statements.push_back(
                addColumnStatement(table.name, {kImportIdColumn, ColumnType::Int32}, engine));
        if (!hasIndex(database, importIdIndexName(table)))
            statements.push_back(createImportIdIndex(table));
        // A table made before it had its date-time index gets it: built once, by this import.
        if (hasIndex(table) && !hasIndex(database, indexName(table)))
            statements.push_back(createIndex(table));
    }
    const bool ledgerMissing = !hasLedger(database);
    if (!ledgerMissing) {
        // A ledger made before a kind was known gets that kind's count, and one made before
        // runs read parts of files the columns of those parts; earlier rows read NULL there,
        // which the ledger reads as "all of it" (0 rows, from byte 0, to the file's end).
        for (const auto& table : ledgerTables())
            for (const auto& column : table.columns)
                if (!hasColumn(database, table.name, column.name))
                    statements.push_back(addColumnStatement(table.name, column, engine));
    }
    if (statements.empty() && !ledgerMissing) return;

    // A ledger made through a worker would be that worker's alone: a second ledger, with run
    // ids of its own, beside the one the others see.
    const CitusNode node = citusNode(database);
    if (node == CitusNode::Worker) throw DatabaseError(std::string(kLedgerOnlyThroughCoordinator));
    // Citus distributes the new tables only over the connections it used before.
    if (node == CitusNode::Coordinator) run(database, kSequentialShardWrites);
    for (const auto& statement : statements) run(database, statement);
    if (!ledgerMissing) return;
    const LedgerKey key = node == CitusNode::None ? LedgerKey::With : LedgerKey::Without;
    for (const auto& statement : createStatements(engine, ledgerTables(), key))
        run(database, statement);
    if (node == CitusNode::Coordinator)
        distributeTables(database, ledgerTables(), kDefaultShardCount);
}

std::int64_t nextImportId(Database& database) {
    return number(
        run(database, "SELECT coalesce(max(\"id\"), 0) + 1 FROM \"proxy_import\"").at(0).at(0));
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
    std::vector<SqlValue> values = {entry.id,
                                    std::int64_t{entry.month},
                                    std::int64_t{entry.year},
                                    entry.started,
                                    entry.finished,
                                    entry.program,
                                    entry.version,
                                    entry.login};
    for (const auto& kind : kLogKinds) values.emplace_back(entry.rows[indexOf(kind.kind)]);
    values.emplace_back(entry.rejected);
    std::string placeholders;
    for (std::size_t i = 1; i <= values.size(); ++i)
        placeholders += fmt::format("{}${}", i > 1 ? ", " : "", i);
    database.execute(fmt::format("INSERT INTO \"{}\" ({}) VALUES ({})", runTable().name,
                                 columnList(runTable().columns), placeholders),
                     values);
    const TableDef& fileTable = ledgerTables()[1];
    placeholders.clear();
    for (std::size_t i = 1; i <= fileTable.columns.size(); ++i)
        placeholders += fmt::format("{}${}", i > 1 ? ", " : "", i);
    const std::string insertFile =
        fmt::format("INSERT INTO \"{}\" ({}) VALUES ({})", fileTable.name,
                    columnList(fileTable.columns), placeholders);
    for (const auto& file : files) {
        run(database, insertFile,
            {entry.id, file.path, std::string(kindCode(file.kind)), file.size,
             toStoredText(file.modified), file.sha256, file.rows, file.rejects,
             dateTime(file.first), dateTime(file.last), file.readFrom, file.fileSize, file.lines,
             nullptr, nullptr});
    }
}

std::vector<ImportEntry> importsOf(StatementRunner& database, std::optional<int> month,
                                   std::optional<int> year) {
    const Engine engine = database.engine();
    const auto perKind = runTable().columns.subspan(columns::kImportLeadingColumns);
    const std::string sql = fmt::format(
        "SELECT i.\"id\", i.\"month\", i.\"year\", {}, {}, i.\"program\", i.\"version\","
        " i.\"login\", {},"
        " (SELECT count(*) FROM \"proxy_import_file\" f WHERE f.\"import_id\" = i.\"id\")"
        " FROM \"proxy_import\" i{} ORDER BY i.\"year\", i.\"month\", i.\"id\"",
        storedForm(engine, "i.\"started\""), storedForm(engine, "i.\"finished\""),
        columnList(perKind, "i."),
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
            entry.rows[kind] = number(row[columns::kImportLeadingColumns + kind]);
        entry.rejected = number(row[columns::kImportLeadingColumns + kLogKindCount]);
        entry.files = number(row[columns::kImportLeadingColumns + kLogKindCount + 1]);
    }
    return entries;
}

std::vector<MonthBeforeLedger> monthsBeforeLedger(StatementRunner& database) {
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
        months.push_back(
            {static_cast<int>(number(row[0])), static_cast<int>(number(row[1])), number(row[2])});
    return months;
}

namespace {

std::vector<LedgerFile> ledgerFiles(StatementRunner& database, std::string_view where,
                                    std::initializer_list<SqlValue> parameters) {
    const Engine engine = database.engine();
    // The report reads a ledger it may not change: one made before runs read parts of files
    // lacks their columns, which read as NULL.
    const auto columnOrNull = [&](std::string_view name) {
        return hasColumn(database, "proxy_import_file", name) ? fmt::format("f.\"{}\"", name)
                                                              : std::string("NULL");
    };
    const std::string seenModified = hasColumn(database, "proxy_import_file", "seen_modified")
                                         ? storedForm(engine, "f.\"seen_modified\"")
                                         : std::string("NULL");
    const auto rows = run(
        database,
        fmt::format(
            "SELECT f.\"path\", f.\"kind\", f.\"size\", {}, f.\"sha256\", f.\"rows\","
            " f.\"rejects\", {}, {}, {}, {}, {},"
            " f.\"import_id\", {}, {}, {} FROM \"proxy_import_file\" f"
            " JOIN \"proxy_import\" i ON i.\"id\" = f.\"import_id\" WHERE {}"
            " ORDER BY f.\"import_id\"",
            storedForm(engine, "f.\"modified\""), storedForm(engine, "f.\"first_datetime\""),
            storedForm(engine, "f.\"last_datetime\""), columnOrNull("read_from"),
            columnOrNull("file_size"), columnOrNull("lines"), storedForm(engine, "i.\"finished\""),
            columnOrNull("seen_size"), seenModified, where),
        parameters);
    std::vector<LedgerFile> files;
    for (const auto& row : rows) {
        LedgerFile& file = files.emplace_back();
        file.path = row[0].value_or("");
        file.kind = row[1].value_or("");
        file.size = number(row[2]);
        file.modified = row[3].value_or("");
        file.sha256 = row[4].value_or("");
        file.rows = number(row[5]);
        file.rejects = number(row[6]);
        file.firstDateTime = row[7].value_or("");
        file.lastDateTime = row[8].value_or("");
        file.readFrom = number(row[9]);
        // A file recorded before runs read parts of files was read whole, to its end.
        file.fileSize = row[10] ? number(row[10]) : file.size;
        if (row[11]) file.lines = number(row[11]);
        file.importId = number(row[12]);
        file.importFinished = row[13].value_or("");
        if (row[14]) file.seenSize = number(row[14]);
        file.seenModified = row[15].value_or("");
    }
    return files;
}

}  // namespace

std::vector<LedgerFile> filesOf(StatementRunner& database, std::int64_t importId) {
    return ledgerFiles(database, "f.\"import_id\" = $1", {importId});
}

std::vector<LedgerFile> filesOfMonth(StatementRunner& database, int month, int year) {
    return ledgerFiles(database, "i.\"month\" = $1 AND i.\"year\" = $2",
                       {std::int64_t{month}, std::int64_t{year}});
}

void recordSeen(Database& database, std::int64_t importId, std::string_view path, std::int64_t size,
                const DateTime& modified) {
    run(database,
        "UPDATE \"proxy_import_file\" SET \"seen_size\" = $1, \"seen_modified\" = $2"
        " WHERE \"import_id\" = $3 AND \"path\" = $4",
        {size, toStoredText(modified), importId, std::string(path)});
}

void removeImport(Database& database, std::int64_t importId) {
    removeImports(database, std::span(&importId, 1));
}

void removeImports(Database& database, std::span<const std::int64_t> importIds) {
    // import_id is indexed only where it is NULL, so each statement reads its whole table: a
    // month kept up to date by the hour is some 700 runs, and a retention may let go of many
    // such months. Both engines take a thousand parameters in a statement.
    constexpr std::size_t kRunsPerStatement = 1000;
    const auto deleteRuns = [&](std::string_view table, std::string_view column) {
        for (std::size_t first = 0; first < importIds.size(); first += kRunsPerStatement) {
            const auto some =
                importIds.subspan(first, std::min(kRunsPerStatement, importIds.size() - first));
            std::vector<SqlValue> values(some.begin(), some.end());
            std::string placeholders;
            for (std::size_t i = 1; i <= values.size(); ++i)
                placeholders += fmt::format("{}${}", i > 1 ? ", " : "", i);
            database.execute(
                fmt::format("DELETE FROM \"{}\" WHERE \"{}\" IN ({})", table, column, placeholders),
                values);
        }
    };
    // The ledger first: Citus writes a table that a foreign key points at only before any
    // statement on several shards of a distributed table.
    deleteRuns("proxy_import_file", "import_id");
    deleteRuns("proxy_import", "id");
    for (const auto& table : importTables()) deleteRuns(table.name, kImportIdColumn);
}

}  // namespace vqrlog::db
