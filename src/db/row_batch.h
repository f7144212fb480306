#pragma once
// Rows for one table, made ready before they reach the database: filled through the calls of a
// record set (AddNew, Fields, Update) on any thread, then handed whole to a record set of the
// same table (AppendRecordset::appendRows), in the order they were given. The thread that
// parses a log fills one, so that the thread owning the database only writes: texts copied
// and date-times formatted already.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/datetime.h"
#include "db/database.h"

namespace vqrlog::db {

class RowBatch final : public AppendRecordset {
  public:
    struct Cell {
        enum Kind : std::uint8_t { Null, Text, DateTime, Integer, YesNo };
        // An Integer's or YesNo's (0, 1) value; for a Text or DateTime, where its stored text
        // starts in the batch's texts.
        std::int64_t value = 0;
        std::uint32_t length = 0;  // of a Text's or DateTime's stored text
        Kind kind = Null;
    };

    explicit RowBatch(const TableDef& table);

    // Room for `rows` rows and `textBytes` bytes of their texts, so that filling allocates
    // nothing.
    void reserve(std::size_t rows, std::size_t textBytes);
    // Forgets every row.
    void clear();

    std::size_t rows() const { return m_rows; }
    int columns() const { return m_columns; }
    const Cell& cell(std::size_t row, int column) const {
        return m_cells[row * static_cast<std::size_t>(m_columns) +
                       static_cast<std::size_t>(column)];
    }
    // A Text's text, or a DateTime's in the stored form ("YYYY-MM-DD HH:MM:SS").
    std::string_view text(const Cell& cell) const {
        return {m_texts.data() + cell.value, cell.length};
    }
    // The bytes of all texts given so far.
    std::size_t textBytes() const { return m_texts.size(); }
    // A DateTime's value, read back from its stored text.
    vqrlog::DateTime dateTime(const Cell& cell) const;

    void AddNew() override;
    void Update() override { ++m_rows; }
    void Close() override {}

    // The values of the row begun, unchecked: for a record set that gathers its rows in a
    // batch of its own and has checked them already.
    void setText(int column, std::string_view text) override;
    void setDateTime(int column, const vqrlog::DateTime& value) override;
    void setInteger(int column, std::int32_t value) override;
    void setYesNo(int column, bool value) override;

  private:
    Cell& current(int column);
    Cell textCell(std::string_view text, Cell::Kind kind);

    int m_columns;
    std::size_t m_rows = 0;     // rows given Update
    std::vector<Cell> m_cells;  // m_columns per row, the row being filled last
    std::string m_texts;
};

}  // namespace vqrlog::db
