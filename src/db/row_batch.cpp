/*
 * Keeps a table's rows in two flat buffers, one of fixed-size cells and one of text bytes. A cell
 * refers to its text by offset, so the text buffer may move as it grows. A row goes through
 * AddNew, the setters and Update, which counts it; cells past the counted rows belong to the row
 * being filled.
 */
#include "db/row_batch.h"

#include <limits>

namespace vqrlog::db {

RowBatch::RowBatch(const TableDef& table)
    : AppendRecordset(table), m_columns(static_cast<int>(table.columns.size())) {}

void RowBatch::reserve(std::size_t rows, std::size_t textBytes) {
    m_cells.reserve((rows + 1) * static_cast<std::size_t>(m_columns));
    m_texts.reserve(textBytes);
}

void RowBatch::clear() {
    m_rows = 0;
    m_cells.clear();
    m_texts.clear();
}

void RowBatch::AddNew() {
    // A row begun and not given Update is begun again.
    const auto columns = static_cast<std::size_t>(m_columns);
    // Shrinking first drops what an abandoned row had set, so that growing again gives Null cells:
    // with 3 columns and 2 finished rows, 9 cells go to 6 and back to 9. The abandoned texts stay
    // until clear().
    m_cells.resize(m_rows * columns);
    m_cells.resize((m_rows + 1) * columns);
}

RowBatch::Cell& RowBatch::current(int column) {
    const auto columns = static_cast<std::size_t>(m_columns);
    // After Update the cells end at m_rows * columns, so a setter called before the next AddNew is
    // refused here.
    if (column < 0 || column >= m_columns || m_cells.size() <= m_rows * columns)
        throw DatabaseError("no such column, or no row begun");
    return m_cells[m_rows * columns + static_cast<std::size_t>(column)];
}

RowBatch::Cell RowBatch::textCell(std::string_view text, Cell::Kind kind) {
    if (text.size() > std::numeric_limits<std::uint32_t>::max())
        throw DatabaseError("text too long for a row");
    // The offset is taken before the append, while the size still marks where this text will
    // start.
    const Cell cell{static_cast<std::int64_t>(m_texts.size()),
                    static_cast<std::uint32_t>(text.size()), kind};
    m_texts.append(text);
    return cell;
}

void RowBatch::setText(int column, std::string_view text) {
    Cell& cell = current(column);
    cell = textCell(text, Cell::Text);
}

void RowBatch::setDateTime(int column, const vqrlog::DateTime& value) {
    Cell& cell = current(column);
    char stored[19];
    formatStored(value, stored);
    cell = textCell({stored, sizeof stored}, Cell::DateTime);
}

void RowBatch::setInteger(int column, std::int32_t value) {
    current(column) = {value, 0, Cell::Integer};
}

void RowBatch::setYesNo(int column, bool value) {
    current(column) = {value ? 1 : 0, 0, Cell::YesNo};
}

vqrlog::DateTime RowBatch::dateTime(const Cell& cell) const {
    const std::string_view stored = text(cell);  // "YYYY-MM-DD HH:MM:SS"
    const auto number = [&](std::size_t at, std::size_t digits) {
        int value = 0;
        // Digits go unchecked, so the cell must be a DateTime: "07" at 5 gives 0 * 10 + 0, then 0
        // * 10 + 7 = 7.
        for (std::size_t i = at; i < at + digits; ++i) value = value * 10 + (stored[i] - '0');
        return value;
    };
    return {number(0, 4), number(5, 2), number(8, 2), number(11, 2), number(14, 2), number(17, 2)};
}

}  // namespace vqrlog::db
