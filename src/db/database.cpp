/*
 * Holds what is common to the backends: a location is read once and its server flag sends the call
 * to PostgreSQL or SQLite, while a batch is replayed row by row through the record set's virtual
 * setters unless a backend overrides that.
 */
#include "db/database.h"

#include "db/location.h"
#include "db/postgres_database.h"
#include "db/row_batch.h"
#include "db/sqlite_database.h"

namespace vqrlog::db {

// Calls the setters directly, past the column and stored-form checks of Fields, so the batch must
// already hold fitting values. With first 2 and count 3 it appends rows 2, 3 and 4; with count 0,
// none.
void AppendRecordset::appendRows(const RowBatch& rows, std::size_t first, std::size_t count) {
    for (std::size_t row = first; row < first + count; ++row) {
        AddNew();
        for (int column = 0; column < rows.columns(); ++column) {
            const RowBatch::Cell& cell = rows.cell(row, column);
            switch (cell.kind) {
                case RowBatch::Cell::Null:
                    // A column left unset after AddNew is stored as NULL.
                    break;
                case RowBatch::Cell::Text:
                    setText(column, rows.text(cell));
                    break;
                case RowBatch::Cell::DateTime:
                    setDateTime(column, rows.dateTime(cell));
                    break;
                case RowBatch::Cell::Integer:
                    setInteger(column, static_cast<std::int32_t>(cell.value));
                    break;
                case RowBatch::Cell::YesNo:
                    setYesNo(column, cell.value != 0);
                    break;
            }
        }
        Update();
    }
}

Result<std::unique_ptr<Database>> OpenDatabase(std::string_view given, BusyWaiter* waiter) {
    const auto location = readLocation(given);
    if (location.server) return openPostgresDatabase(location.text, waiter);
    return openSqliteDatabase(location.text, {.waiter = waiter});
}

Result<bool> createDatabase(std::string_view given, int shardCount) {
    const auto location = readLocation(given);
    // Only a server gets the shard count; for a SQLite file it is ignored.
    if (location.server) return createPostgresDatabase(location.text, shardCount);
    return createSqliteDatabase(location.text);
}

}  // namespace vqrlog::db
