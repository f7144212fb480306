#include "db/database.h"

#include "db/postgres_database.h"
#include "db/row_batch.h"
#include "db/sqlite_database.h"

namespace vqrlog::db {

void AppendRecordset::appendRows(const RowBatch& rows, std::size_t first, std::size_t count) {
    for (std::size_t row = first; row < first + count; ++row) {
        AddNew();
        for (int column = 0; column < rows.columns(); ++column) {
            const RowBatch::Cell& cell = rows.cell(row, column);
            switch (cell.kind) {
                case RowBatch::Cell::Null:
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

Result<std::unique_ptr<Database>> OpenDatabase(std::string_view location, BusyWaiter* waiter) {
    if (isPostgresUri(location)) return openPostgresDatabase(location, waiter);
    return openSqliteDatabase(location, {.waiter = waiter});
}

Result<bool> createDatabase(std::string_view location, int shardCount) {
    if (isPostgresUri(location)) return createPostgresDatabase(location, shardCount);
    return createSqliteDatabase(location);
}

}  // namespace vqrlog::db
