#include "db/ledger.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <set>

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

SqlValue optionalNumber(const std::optional<std::int64_t>& value) {
    if (!value) return nullptr;
    return *value;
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
// (sha256_state, head_sha256, tail_sha256), or before it knew a compressed log by its own size
// (compressed_size). An import adds them (addLedger); the report reads such a ledger as it is,
// and they read as NULL there.
constexpr std::array<std::string_view, 9> kLaterFileColumns = {
    "read_from",    "file_size",   "lines",       "seen_size",      "seen_modified",
    "sha256_state", "head_sha256", "tail_sha256", "compressed_size"};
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
    row[fileColumn("compressed_size")] = optionalNumber(file.compressedSize);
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
        if (const auto& compressedSize = row[fileColumn("compressed_size")])
            file.compressedSize = number(compressedSize);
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
                const DateTime& modified, std::optional<std::int64_t> compressedSize) {
    run(database,
        "UPDATE \"proxy_import_file\" SET \"seen_size\" = $1, \"seen_modified\" = $2,"
        " \"compressed_size\" = $3 WHERE \"import_id\" = $4 AND \"path\" = $5",
        {size, toStoredText(modified), optionalNumber(compressedSize), importId,
         std::string(path)});
}

void removeImport(Database& database, std::int64_t importId) {
    removeImports(database, std::span(&importId, 1));
}

namespace {

// Both engines take a thousand parameters in a statement; a month kept up to date by the hour
// is some 700 runs, and a retention may let go of many such months.
constexpr std::size_t kRunsPerStatement = 1000;

// Runs `DELETE FROM table WHERE where AND column IN (...)` for each thousand of `ids`; `where`
// uses the parameters `leading`, as $1, $2, ..., the ids follow them.
void deleteOf(Database& database, std::string_view table, std::string_view where,
              const std::vector<SqlValue>& leading, std::string_view column,
              std::span<const std::int64_t> ids) {
    for (std::size_t first = 0; first < ids.size(); first += kRunsPerStatement) {
        const auto some = ids.subspan(first, std::min(kRunsPerStatement, ids.size() - first));
        std::vector<SqlValue> values = leading;
        values.insert(values.end(), some.begin(), some.end());
        std::string placeholders;
        for (std::size_t i = leading.size() + 1; i <= values.size(); ++i)
            placeholders += fmt::format("{}${}", i > leading.size() + 1 ? ", " : "", i);
        database.execute(fmt::format("DELETE FROM \"{}\" WHERE {}\"{}\" IN ({})", table, where,
                                     column, placeholders),
                         values);
    }
}

// The day of a date-time in the stored form ("YYYY-MM-DD ..."), counted so that consecutive
// days differ by one whatever the month or year between them (days_from_civil, from Howard
// Hinnant's date algorithms).
std::int64_t dayNumber(std::string_view stored) {
    const auto field = [&](std::size_t at, std::size_t length) {
        int value = 0;
        std::from_chars(stored.data() + at, stored.data() + at + length, value);
        return value;
    };
    if (stored.size() < 10) return 0;
    const int month = field(5, 2);
    const int day = field(8, 2);
    const int year = field(0, 4) - (month <= 2 ? 1 : 0);
    const int era = year / 400;
    const int yearOfEra = year - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return std::int64_t{era} * 146097 + dayOfEra;
}

// A stretch of one kind's date-times, and the runs whose rows of that kind lie in it.
struct RowStretch {
    std::string first;  // stored form
    std::string last;
    std::set<std::int64_t> runs;
};

// Where the rows of each kind that the runs `importIds` stored lie, by indexOf(kind): the
// ledger records for each file a run read the date-times of the rows it gave (the zero
// date-time aside), so those files' spans hold every row of the runs but those of the zero
// date-time. Spans that overlap or lie within a day of each other are one stretch, so that a
// month read by the hour is one stretch and a line dated years off another, rather than a
// stretch over the years between; a stretch holds at most kRunsPerStatement runs, to be
// deleted by one statement.
std::array<std::vector<RowStretch>, kLogKindCount> rowStretches(
    StatementRunner& database, std::span<const std::int64_t> importIds) {
    struct Span {
        std::string first;
        std::string last;
        std::int64_t run = 0;
    };
    std::array<std::vector<Span>, kLogKindCount> spans;
    const Engine engine = database.engine();
    for (std::size_t first = 0; first < importIds.size(); first += kRunsPerStatement) {
        const auto some =
            importIds.subspan(first, std::min(kRunsPerStatement, importIds.size() - first));
        const std::vector<SqlValue> values(some.begin(), some.end());
        std::string placeholders;
        for (std::size_t i = 1; i <= values.size(); ++i)
            placeholders += fmt::format("{}${}", i > 1 ? ", " : "", i);
        const auto rows = database.execute(
            fmt::format("SELECT \"kind\", {}, {}, \"import_id\" FROM \"proxy_import_file\""
                        " WHERE \"first_datetime\" IS NOT NULL AND \"import_id\" IN ({})",
                        storedForm(engine, "\"first_datetime\""),
                        storedForm(engine, "\"last_datetime\""), placeholders),
            values);
        for (const auto& row : rows)
            for (const auto& kind : kLogKinds)
                if (row[0] == kind.code)
                    spans[indexOf(kind.kind)].push_back(
                        {row[1].value_or(""), row[2].value_or(""), number(row[3])});
    }
    std::array<std::vector<RowStretch>, kLogKindCount> stretches;
    for (std::size_t kind = 0; kind < kLogKindCount; ++kind) {
        auto& ofKind = spans[kind];
        std::sort(ofKind.begin(), ofKind.end(),
                  [](const Span& a, const Span& b) { return a.first < b.first; });
        for (auto& span : ofKind) {
            auto& sofar = stretches[kind];
            const bool joins = !sofar.empty() &&
                               dayNumber(span.first) <= dayNumber(sofar.back().last) + 1 &&
                               (sofar.back().runs.size() < kRunsPerStatement ||
                                sofar.back().runs.contains(span.run));
            if (!joins) {
                sofar.push_back({std::move(span.first), std::move(span.last), {span.run}});
                continue;
            }
            RowStretch& stretch = sofar.back();
            if (stretch.last < span.last) stretch.last = std::move(span.last);
            stretch.runs.insert(span.run);
        }
    }
    return stretches;
}

}  // namespace

void removeImports(Database& database, std::span<const std::int64_t> importIds) {
    // import_id is indexed only where it is NULL (an index of every row's would cost each import
    // more than a tenth), so the rows of the runs are found through each kind's date-time index,
    // within the stretches the ledger's files say they lie in, reading no other month's rows.
    // The rows of the zero date-time (a month name not read; NULL is never stored, but would
    // be taken too) are found through the same index.
    const auto stretches = rowStretches(database, importIds);
    // The ledger first: Citus writes a table that a foreign key points at only before any
    // statement on several shards of a distributed table.
    deleteOf(database, "proxy_import_file", "", {}, "import_id", importIds);
    deleteOf(database, "proxy_import", "", {}, "id", importIds);
    for (const auto& kind : kLogKinds) {
        const TableDef& table = tableOf(kind.kind);
        const std::string_view dated = table.indexedColumn;
        for (const auto& stretch : stretches[indexOf(kind.kind)]) {
            const std::vector<std::int64_t> runs(stretch.runs.begin(), stretch.runs.end());
            deleteOf(database, table.name,
                     fmt::format("\"{0}\" >= $1 AND \"{0}\" <= $2 AND ", dated),
                     {stretch.first, stretch.last}, kImportIdColumn, runs);
        }
        deleteOf(database, table.name,
                 fmt::format("(\"{0}\" <= $1 OR \"{0}\" IS NULL) AND ", dated),
                 {toStoredText(DateTime::zero())}, kImportIdColumn, importIds);
    }
    // Only the lines that fit no layout, without a date-time: read whole, a small table.
    deleteOf(database, rejectTable().name, "", {}, kImportIdColumn, importIds);
}

}  // namespace vqrlog::db
