#include "db/postgres_database.h"

#include <fmt/format.h>
#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdint>
#include <exception>
#include <string>
#include <type_traits>
#include <vector>

#include "db/citus.h"
#include "db/ledger.h"
#include "db/postgres_connection.h"
#include "db/schema.h"

namespace vqrlog::db {

namespace {

// Other importers wait on the import's write lock until the first one commits, so no two runs
// can both find a month empty and import it. Readers are not blocked. Each lock is tried first
// without waiting, so that a wait is reported only when another program holds it.
//
// On a plain server it is an advisory lock of the transaction, which only vqrlog's programs
// take: its first key is vqrlog's own (1987146289, "vqr1" in ASCII), its second the oid of the
// database's proxy_access, so that the tables of another schema are another database that
// nobody waits for.
constexpr const char* kImportLockUnlessHeld =
    "SELECT pg_catalog.pg_try_advisory_xact_lock(1987146289, "
    "'\"proxy_access\"'::regclass::oid::integer)";
constexpr const char* kImportLock =
    "SELECT pg_catalog.pg_advisory_xact_lock(1987146289, "
    "'\"proxy_access\"'::regclass::oid::integer)";
// And the lock that appending rows takes anyway, taken at once: a program that holds
// proxy_access for itself (ALTER TABLE, VACUUM FULL, LOCK TABLE) is waited for, and said so,
// before the guard reads. Unlike any stronger lock it never meets the server's own work
// (autovacuum, ANALYZE): their locks let rows be appended.
constexpr const char* kAppendLock = "LOCK TABLE \"proxy_access\" IN ROW EXCLUSIVE MODE";
constexpr const char* kAppendLockUnlessHeld =
    "LOCK TABLE \"proxy_access\" IN ROW EXCLUSIVE MODE NOWAIT";
// On Citus an import may go through any node, and an advisory lock holds on one node only:
// there the write lock is a lock on the distributed proxy_access, which Citus takes on every
// node. It falls on the node's own proxy_access, which holds no rows (they lie in its shards)
// and which autovacuum has no reason to visit.
constexpr const char* kDistributedImportLock =
    "LOCK TABLE \"proxy_access\" IN SHARE ROW EXCLUSIVE MODE";
constexpr const char* kDistributedImportLockUnlessHeld =
    "LOCK TABLE \"proxy_access\" IN SHARE ROW EXCLUSIVE MODE NOWAIT";

// Whether the database's proxy_access is a table Citus distributes.
constexpr const char* kDistributedAccessTable =
    "SELECT 1 FROM pg_catalog.pg_dist_partition WHERE logicalrelid = to_regclass('proxy_access')";

// A Citus ledger made by hand with the foreign key from a run's files to the run: Citus then
// writes the ledger only in a transaction whose statements on distributed tables went over one
// connection per worker (tables made by --create-db on Citus have no such key).
constexpr const char* kCitusLedgerWithKey =
    "SELECT 1 FROM pg_catalog.pg_constraint c"
    " WHERE c.conrelid = to_regclass('proxy_import_file') AND c.contype = 'f'"
    " AND EXISTS (SELECT 1 FROM pg_catalog.pg_extension WHERE extname = 'citus')";

// At most one row: on a distributed server (Citus) an EXISTS (...) ships every row of the
// month to the coordinator before it answers, while LIMIT 1 stops at the first.
constexpr const char* kGuardQuery =
    "SELECT 1 FROM \"proxy_access\""
    " WHERE \"datetime\" >= $1 AND \"datetime\" < $2 AND \"import_id\" IS NULL LIMIT 1";

// The import's and the ledger's tables and indexes, as a text[] literal for the check that
// none exists yet.
std::string ownRelations() {
    std::string names;
    for (const auto part : {importTables(), ledgerTables()})
        for (const auto& name : relationNames(part))
            names += fmt::format("{}{}", names.empty() ? "{" : ",", name);
    return names + "}";
}

class PostgresAppendRecordset final : public AppendRecordset {
  public:
    PostgresAppendRecordset(std::shared_ptr<Connection> connection, const TableDef& table,
                            std::optional<std::int64_t> importId)
        : AppendRecordset(table),
          m_connection(std::move(connection)),
          m_table(table),
          m_binary(m_connection->takesBinary(table, importId.has_value())),
          m_buffer(m_connection->addBuffer(
              table.name, copyStatement(table, importId.has_value(), m_binary), m_binary)),
          m_cells(table.columns.size()),
          m_set(table.columns.size(), false),
          m_stamp(stamp(importId)) {}
    ~PostgresAppendRecordset() override {
        if (m_buffer->open) m_connection->abandon(*m_buffer);
    }
    PostgresAppendRecordset(const PostgresAppendRecordset&) = delete;
    PostgresAppendRecordset& operator=(const PostgresAppendRecordset&) = delete;

    void AddNew() override { std::fill(m_set.begin(), m_set.end(), false); }
    void Update() override {
        if (!m_buffer->open) throw DatabaseError(fmt::format("{}: closed", m_table.name));
        m_connection->live();
        std::string& rows = m_buffer->rows;
        if (m_binary) {
            appendBigEndian(rows, static_cast<std::int16_t>(m_cells.size() + m_stamped));
            for (std::size_t i = 0; i < m_cells.size(); ++i) {
                if (m_set[i]) {
                    appendBigEndian(rows, static_cast<std::int32_t>(m_cells[i].size()));
                    rows += m_cells[i];
                } else {
                    appendBigEndian(rows, std::int32_t{-1});  // NULL
                }
            }
            rows += m_stamp;
        } else {
            for (std::size_t i = 0; i < m_cells.size(); ++i) {
                if (i > 0) rows += '\t';
                if (m_set[i])
                    rows += m_cells[i];
                else
                    rows += "\\N";
            }
            rows += m_stamp;
            rows += '\n';
        }
        m_connection->rowAdded(m_buffer);
    }
    void Close() override {
        if (m_buffer->open) m_connection->close(m_buffer);
    }

  protected:
    void setText(int column, std::string_view text) override {
        if (m_binary)
            cellOf(column).assign(text);
        else
            appendCopyText(cellOf(column), text);
    }
    void setDateTime(int column, const DateTime& value) override {
        std::string& cell = cellOf(column);
        if (m_binary) {
            appendBigEndian(cell, copyTimestamp(value));
        } else {
            cell.resize(19);
            formatStored(value, cell.data());
        }
    }
    void setInteger(int column, std::int32_t value) override {
        std::string& cell = cellOf(column);
        if (!m_binary) {
            std::array<char, 16> digits;
            const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
            cell.assign(digits.data(), end);
            return;
        }
        // A smallint takes two bytes. A value beyond its range keeps all four, which the
        // server refuses as it refuses such a number written as text.
        if (m_table.columns[static_cast<std::size_t>(column)].type == ColumnType::Int16 &&
            value >= INT16_MIN && value <= INT16_MAX)
            appendBigEndian(cell, static_cast<std::int16_t>(value));
        else
            appendBigEndian(cell, value);
    }
    void setYesNo(int column, bool value) override {
        if (m_binary)
            cellOf(column) = value ? '\1' : '\0';
        else
            cellOf(column) = value ? 't' : 'f';
    }

  private:
    template <typename Integer>
    static void appendBigEndian(std::string& out, Integer value) {
        using Unsigned = std::make_unsigned_t<Integer>;
        const auto bits = static_cast<Unsigned>(value);
        char bytes[sizeof(Integer)];
        for (std::size_t i = 0; i < sizeof(Integer); ++i)
            bytes[i] = static_cast<char>(bits >> (8 * (sizeof(Integer) - 1 - i)));
        out.append(bytes, sizeof(Integer));
    }

    // The import_id column of every row, in the record set's COPY format; empty for none.
    std::string stamp(std::optional<std::int64_t> importId) const {
        if (!importId) return {};
        if (!m_binary) return fmt::format("\t{}", *importId);
        std::string field;
        appendBigEndian(field, std::int32_t{4});
        appendBigEndian(field, static_cast<std::int32_t>(*importId));
        return field;
    }

    std::string& cellOf(int column) {
        if (column < 0 || static_cast<std::size_t>(column) >= m_cells.size())
            throw DatabaseError(fmt::format("{}: no column {}", m_table.name, column));
        const auto index = static_cast<std::size_t>(column);
        m_set[index] = true;
        m_cells[index].clear();
        return m_cells[index];
    }

    std::shared_ptr<Connection> m_connection;
    const TableDef& m_table;
    bool m_binary;                         // the table takes COPY's binary format
    std::shared_ptr<CopyBuffer> m_buffer;  // shared with the connection, which sends it
    std::vector<std::string> m_cells;      // the edited row, each column's bytes in COPY form
    std::vector<bool> m_set;               // columns given since AddNew; the others are NULL
    std::string m_stamp;                   // the import_id column in COPY form, or empty
    bool m_stamped = !m_stamp.empty();     // rows carry the import_id column
};

// The guard: 1 when proxy_access holds a row in `period`, else 0.
std::int64_t countAccessRows(Connection& connection, const AccessPeriod& period) {
    // Rows still buffered belong to the table as far as the caller knows.
    connection.sendAll();
    const auto from = toStoredText(period.from);
    const auto until = toStoredText(period.until);
    const PgResult result = connection.query(kGuardQuery, {from.c_str(), until.c_str()});
    return PQntuples(result.get());
}

class PostgresDatabase final : public Database {
  public:
    explicit PostgresDatabase(std::shared_ptr<Connection> connection)
        : m_connection(std::move(connection)) {}
    ~PostgresDatabase() override { m_connection->disconnect(); }
    PostgresDatabase(const PostgresDatabase&) = delete;
    PostgresDatabase& operator=(const PostgresDatabase&) = delete;

    Engine engine() const override { return Engine::PostgreSQL; }

    std::unique_ptr<AppendRecordset> OpenRecordset(const TableDef& table) override {
        return std::make_unique<PostgresAppendRecordset>(m_connection, table, m_importId);
    }
    Snapshot OpenRecordset(const AccessPeriod& period) override {
        return Snapshot(countAccessRows(*m_connection, period));
    }

    void beginImport() override {
        m_connection->sendAll();  // rows appended before the import are not part of it
        // Read committed: once the lock is ours, the guard sees what earlier importers
        // committed while we waited, whatever the server's default isolation is.
        const auto begin = [&] {
            m_connection->exec("BEGIN ISOLATION LEVEL READ COMMITTED");
            m_importOpen = true;
            if (PQntuples(m_connection->query(kCitusLedgerWithKey, {}).get()) > 0)
                m_connection->exec(kSequentialShardWrites);
        };
        try {
            if (!m_distributed)
                m_distributed =
                    citusNode(*this) != CitusNode::None &&
                    PQntuples(m_connection->query(kDistributedAccessTable, {}).get()) > 0;
            begin();
            if (*m_distributed) {
                if (m_connection->execUnlessHeld(kDistributedImportLockUnlessHeld)) return;
            } else {
                const PgResult taken = m_connection->query(kImportLockUnlessHeld, {});
                if (std::string_view(PQgetvalue(taken.get(), 0, 0)) == "t" &&
                    m_connection->execUnlessHeld(kAppendLockUnlessHeld))
                    return;
            }
            // Held: a failed NOWAIT ended the transaction; a new one waits for the locks.
            m_connection->exec("ROLLBACK");
            begin();
            if (*m_distributed) {
                m_connection->execWaiting(kDistributedImportLock);
            } else {
                m_connection->execWaiting(kImportLock);
                m_connection->execWaiting(kAppendLock);
            }
        } catch (...) {  // a failure, or the waiter ended the wait
            rollback();
            throw;
        }
    }
    void commit() override {
        if (!inTransaction()) throw DatabaseError("no import transaction to commit");
        m_connection->sendAll();
        m_importOpen = false;
        m_importId.reset();
        // After an error the server answers COMMIT with a rollback, and says so only in the tag.
        if (m_connection->exec("COMMIT") != "COMMIT")
            throw DatabaseError("the import transaction had failed and was rolled back");
    }
    void rollback() override {
        m_connection->dropAll();
        m_importOpen = false;
        m_importId.reset();
        if (inTransaction()) m_connection->exec("ROLLBACK");
    }
    bool inTransaction() const override {
        if (!m_connection->connected()) return false;
        switch (PQtransactionStatus(m_connection->live())) {
            case PQTRANS_INTRANS:
            case PQTRANS_INERROR:
                return true;
            case PQTRANS_ACTIVE:  // a COPY is open; it may be one outside an import
                return m_importOpen;
            default:
                return false;
        }
    }

    void stampRows(std::int64_t importId) override { m_importId = importId; }

    std::vector<SqlRow> execute(std::string_view sql,
                                std::span<const SqlValue> parameters) override {
        m_connection->sendAll();
        std::vector<std::string> texts;
        std::vector<const char*> values;
        texts.reserve(parameters.size());
        for (const SqlValue& parameter : parameters) {
            if (const auto* number = std::get_if<std::int64_t>(&parameter))
                values.push_back(texts.emplace_back(std::to_string(*number)).c_str());
            else if (const auto* text = std::get_if<std::string>(&parameter))
                values.push_back(text->c_str());
            else
                values.push_back(nullptr);
        }
        const PgResult result = m_connection->run(std::string(sql).c_str(), values);
        std::vector<SqlRow> rows;
        for (int row = 0; row < PQntuples(result.get()); ++row) {
            SqlRow& out = rows.emplace_back();
            for (int column = 0; column < PQnfields(result.get()); ++column) {
                if (PQgetisnull(result.get(), row, column))
                    out.emplace_back(std::nullopt);
                else
                    out.emplace_back(PQgetvalue(result.get(), row, column));
            }
        }
        return rows;
    }

    // Outside an import, rows still buffered are sent first; inside one, closing rolls it back.
    void Close() override {
        if (!m_connection->connected()) return;
        std::exception_ptr failure;
        if (!inTransaction()) {
            try {
                m_connection->sendAll();
            } catch (...) {
                failure = std::current_exception();
            }
        }
        m_connection->disconnect();
        if (failure) std::rethrow_exception(failure);
    }

  private:
    std::shared_ptr<Connection> m_connection;
    bool m_importOpen = false;               // between beginImport and commit or rollback
    std::optional<bool> m_distributed;       // proxy_access is distributed by Citus; asked once
    std::optional<std::int64_t> m_importId;  // stamped on rows of record sets opened now
};

}  // namespace

Result<std::unique_ptr<Database>> openPostgresDatabase(std::string_view uri, BusyWaiter* waiter) {
    auto connected = connect(uri);
    if (!connected) return fail(connected.error());
    Connection& connection = *connected.value();
    const auto failed = [&](std::string_view why) {
        return fail(connection.location().scrub(
            fmt::format("{}: {}", connection.location().masked(), why)));
    };
    try {
        std::string names = "{";
        for (const auto& table : importTables())
            names += fmt::format("{}{}", names.size() > 1 ? "," : "", table.name);
        names += "}";
        // Looked up as the import's statements will find them: through the search path.
        const PgResult missing = connection.query(
            "SELECT string_agg(name, ', ' ORDER BY n) FROM unnest($1::text[]) WITH ORDINALITY"
            " AS t(name, n) WHERE to_regclass(quote_ident(name)) IS NULL",
            {names.c_str()});
        if (!PQgetisnull(missing.get(), 0, 0))
            return failed(
                fmt::format("Es fehlen die Tabellen {}", PQgetvalue(missing.get(), 0, 0)));
    } catch (const DatabaseError& error) {
        return failed(error.what());
    }
    connection.setWaiter(waiter);
    return std::unique_ptr<Database>(std::make_unique<PostgresDatabase>(connected.value()));
}

Result<bool> createPostgresDatabase(std::string_view uri, int shardCount) {
    auto connected = connect(uri);
    if (!connected) return fail(connected.error());
    Connection& connection = *connected.value();
    const auto failed = [&](std::string_view why) {
        return fail(connection.location().scrub(
            fmt::format("{}: {}", connection.location().masked(), why)));
    };
    PostgresDatabase database(connected.value());
    try {
        // One transaction: the tables appear all together or not at all.
        connection.exec("BEGIN");
        const std::string relations = ownRelations();
        const PgResult existing = connection.query(
            "SELECT c.relname FROM pg_catalog.pg_class c"
            " JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace"
            " WHERE n.nspname = current_schema() AND c.relname = ANY ($1::text[])"
            " ORDER BY c.relname",
            {relations.c_str()});
        if (PQntuples(existing.get()) > 0) {
            std::string names;
            for (int row = 0; row < PQntuples(existing.get()); ++row) {
                if (!names.empty()) names += ", ";
                names += PQgetvalue(existing.get(), row, 0);
            }
            connection.exec("ROLLBACK");
            return failed(fmt::format("holds {} already", names));
        }
        const CitusNode node = citusNode(database);
        if (node == CitusNode::Worker) {
            connection.exec("ROLLBACK");
            return failed(
                "ein Worker eines Citus-Clusters; legen Sie die Datenbank über den Koordinator an");
        }
        if (shardCount < 1) {
            connection.exec("ROLLBACK");
            return failed("die Zahl der Shards muss mindestens 1 sein");
        }
        // Citus distributes the new tables only over the connections it used before.
        if (node == CitusNode::Coordinator) connection.exec(kSequentialShardWrites);
        const LedgerKey key = node == CitusNode::None ? LedgerKey::With : LedgerKey::Without;
        for (const auto part : {importTables(), ledgerTables()}) {
            for (const auto& statement : createStatements(Engine::PostgreSQL, part, key))
                connection.exec(statement.c_str());
            if (node == CitusNode::Coordinator) distributeTables(database, part, shardCount);
        }
        connection.exec("COMMIT");
    } catch (const DatabaseError& error) {
        return failed(error.what());
    }
    return true;
}

}  // namespace vqrlog::db
