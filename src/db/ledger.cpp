#include "db/ledger.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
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

SqlValue textOrNull(const std::string& text) {
    if (text.empty()) return nullptr;
    return text;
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

// "\"a\", \"b\", ..." of `columns`.
std::string columnList(std::span<const Column> columns, std::string_view prefix = {}) {
    std::string list;
    for (const auto& column : columns)
        list += fmt::format("{}{}\"{}\"", list.empty() ? "" : ", ", prefix, column.name);
    return list;
}

// Every column of `table`, read as `prefix`"name" in the order of its definition, date-times in
// the stored form; the columns in `absent`, which the table lacks, as NULL.
std::string selectList(Engine engine, const TableDef& table, std::string_view prefix,
                       std::span<const std::string_view> absent = {}) {
    std::string list;
    for (const auto& column : table.columns) {
        const std::string name = fmt::format("{}\"{}\"", prefix, column.name);
        std::string read = column.type == ColumnType::DateTime ? storedForm(engine, name) : name;
        if (std::find(absent.begin(), absent.end(), column.name) != absent.end()) read = "NULL";
        list += fmt::format("{}{}", list.empty() ? "" : ", ", read);
    }
    return list;
}

// INSERT INTO `table` of every column of its definition, given as $1, $2, ... in that order.
std::string insertStatement(const TableDef& table) {
    std::string placeholders;
    for (std::size_t i = 1; i <= table.columns.size(); ++i)
        placeholders += fmt::format("{}${}", i > 1 ? ", " : "", i);
    return fmt::format("INSERT INTO \"{}\" ({}) VALUES ({})", table.name, columnList(table.columns),
                       placeholders);
}

// The positions of a run's and a file's columns, in the rows written and read back: a name
// the table does not have fails to compile.
consteval std::size_t runColumn(std::string_view name) {
    return static_cast<std::size_t>(columnIndex(runTable().columns, name));
}

consteval std::size_t fileColumn(std::string_view name) {
    return static_cast<std::size_t>(columnIndex(runFileTable().columns, name));
}

// The run's count of each kind's rows, by indexOf(kind).
constexpr auto kRowsColumns = [] {
    std::array<std::size_t, kLogKindCount> at{};
    for (const auto& kind : kLogKinds) {
        const int index = findColumn(runTable().columns, kind.ledgerColumn);
        if (index < 0) throw "a kind without its count";  // fails to compile
        at[indexOf(kind.kind)] = static_cast<std::size_t>(index);
    }
    return at;
}();

// The file columns a ledger lacks when it was made before runs read parts of files (read_from,
// file_size, lines), before updates noted how they found a file (seen_size, seen_modified) or
// before an update went on from the hash's state and checked a log by two windows
// (sha256_state, head_sha256, tail_sha256). An import adds them (addLedger); the report reads
// such a ledger as it is, and they read as NULL there.
constexpr std::array<std::string_view, 8> kLaterFileColumns = {
    "read_from",     "file_size",    "lines",       "seen_size",
    "seen_modified", "sha256_state", "head_sha256", "tail_sha256"};
static_assert(std::all_of(kLaterFileColumns.begin(), kLaterFileColumns.end(),
                          [](std::string_view name) {
                              return findColumn(runFileTable().columns, name) >= 0;
                          }));

std::vector<SqlValue> runRow(const ImportEntry& entry) {
    std::vector<SqlValue> row(runTable().columns.size());
    row[runColumn("id")] = entry.id;
    row[runColumn("month")] = std::int64_t{entry.month};
    row[runColumn("year")] = std::int64_t{entry.year};
    row[runColumn("started")] = entry.started;
    row[runColumn("finished")] = entry.finished;
    row[runColumn("program")] = entry.program;
    row[runColumn("version")] = entry.version;
    row[runColumn("login")] = entry.login;
    for (const auto& kind : kLogKinds)
        row[kRowsColumns[indexOf(kind.kind)]] = entry.rows[indexOf(kind.kind)];
    row[runColumn("rejected")] = entry.rejected;
    return row;
}

// seen_size and seen_modified stay NULL: no update has looked at the file since.
std::vector<SqlValue> fileRow(std::int64_t importId, const FileRead& file) {
    std::vector<SqlValue> row(runFileTable().columns.size());
    row[fileColumn("import_id")] = importId;
    row[fileColumn("path")] = file.path;
    row[fileColumn("kind")] = std::string(kindCode(file.kind));
    row[fileColumn("size")] = file.size;
    row[fileColumn("modified")] = toStoredText(file.modified);
    row[fileColumn("sha256")] = file.sha256;
    row[fileColumn("rows")] = file.rows;
    row[fileColumn("rejects")] = file.rejects;
    row[fileColumn("first_datetime")] = dateTime(file.first);
    row[fileColumn("last_datetime")] = dateTime(file.last);
    row[fileColumn("read_from")] = file.readFrom;
    row[fileColumn("file_size")] = file.fileSize;
    row[fileColumn("lines")] = file.lines;
    row[fileColumn("sha256_state")] = textOrNull(file.checkpoint);
    row[fileColumn("head_sha256")] = textOrNull(file.headSha256);
    row[fileColumn("tail_sha256")] = textOrNull(file.tailSha256);
    return row;
}

}  // namespace

bool hasIndex(StatementRunner& database, std::string_view index) {
    const SqlValue name{std::string(index)};
    if (database.engine() == Engine::PostgreSQL)
        return !run(database, "SELECT 1 WHERE to_regclass(quote_ident($1)) IS NOT NULL", {name})
                    .empty();
    return !run(database, "SELECT 1 FROM sqlite_schema WHERE type = 'index' AND name = $1", {name})
                .empty();
}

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
        // A table made before it had one of its indexes (its date-time's, the one of its rows
        // without a run) gets it: built once, by this import.
        for (const TableIndex& index : indexesOf(table))
            if (!hasIndex(database, index.name)) statements.push_back(createIndex(table, index));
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

void recordImport(Database& database, const ImportEntry& entry, std::span<const FileRead> files) {
    database.execute(insertStatement(runTable()), runRow(entry));
    const std::string insertFile = insertStatement(runFileTable());
    for (const auto& file : files) database.execute(insertFile, fileRow(entry.id, file));
}

std::vector<ImportEntry> importsOf(StatementRunner& database, std::optional<int> month,
                                   std::optional<int> year) {
    // The run's columns, then the count of its files.
    const std::size_t filesCell = runTable().columns.size();
    const std::string sql = fmt::format(
        "SELECT {},"
        " (SELECT count(*) FROM \"proxy_import_file\" f WHERE f.\"import_id\" = i.\"id\")"
        " FROM \"proxy_import\" i{} ORDER BY i.\"year\", i.\"month\", i.\"id\"",
        selectList(database.engine(), runTable(), "i."),
        month && year ? " WHERE i.\"month\" = $1 AND i.\"year\" = $2" : "");
    std::vector<SqlRow> rows;
    if (month && year)
        rows = run(database, sql, {std::int64_t{*month}, std::int64_t{*year}});
    else
        rows = run(database, sql);
    std::vector<ImportEntry> entries;
    for (const auto& row : rows) {
        ImportEntry& entry = entries.emplace_back();
        entry.id = number(row[runColumn("id")]);
        entry.month = static_cast<int>(number(row[runColumn("month")]));
        entry.year = static_cast<int>(number(row[runColumn("year")]));
        entry.started = row[runColumn("started")].value_or("");
        entry.finished = row[runColumn("finished")].value_or("");
        entry.program = row[runColumn("program")].value_or("");
        entry.version = row[runColumn("version")].value_or("");
        entry.login = row[runColumn("login")].value_or("");
        for (const auto& kind : kLogKinds)
            entry.rows[indexOf(kind.kind)] = number(row[kRowsColumns[indexOf(kind.kind)]]);
        entry.rejected = number(row[runColumn("rejected")]);
        entry.files = number(row[filesCell]);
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
    const TableDef& table = runFileTable();
    // The report reads a ledger it may not change: one made before runs read parts of files
    // lacks their columns, which read as NULL.
    std::vector<std::string_view> absent;
    for (const auto name : kLaterFileColumns)
        if (!hasColumn(database, table.name, name)) absent.push_back(name);
    // The file's columns, then when its run committed.
    const std::size_t finishedCell = table.columns.size();
    const auto rows =
        run(database,
            fmt::format("SELECT {}, {} FROM \"proxy_import_file\" f"
                        " JOIN \"proxy_import\" i ON i.\"id\" = f.\"import_id\" WHERE {}"
                        " ORDER BY f.\"import_id\"",
                        selectList(database.engine(), table, "f.", absent),
                        storedForm(database.engine(), "i.\"finished\""), where),
            parameters);
    std::vector<LedgerFile> files;
    for (const auto& row : rows) {
        LedgerFile& file = files.emplace_back();
        file.path = row[fileColumn("path")].value_or("");
        file.kind = row[fileColumn("kind")].value_or("");
        file.size = number(row[fileColumn("size")]);
        file.modified = row[fileColumn("modified")].value_or("");
        file.sha256 = row[fileColumn("sha256")].value_or("");
        file.rows = number(row[fileColumn("rows")]);
        file.rejects = number(row[fileColumn("rejects")]);
        file.firstDateTime = row[fileColumn("first_datetime")].value_or("");
        file.lastDateTime = row[fileColumn("last_datetime")].value_or("");
        file.readFrom = number(row[fileColumn("read_from")]);
        // A file recorded before runs read parts of files was read whole, to its end.
        const auto& fileSize = row[fileColumn("file_size")];
        file.fileSize = fileSize ? number(fileSize) : file.size;
        if (const auto& lines = row[fileColumn("lines")]) file.lines = number(lines);
        if (const auto& seenSize = row[fileColumn("seen_size")]) file.seenSize = number(seenSize);
        file.seenModified = row[fileColumn("seen_modified")].value_or("");
        file.importId = number(row[fileColumn("import_id")]);
        file.importFinished = row[finishedCell].value_or("");
        file.sha256State = row[fileColumn("sha256_state")].value_or("");
        file.headSha256 = row[fileColumn("head_sha256")].value_or("");
        file.tailSha256 = row[fileColumn("tail_sha256")].value_or("");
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
