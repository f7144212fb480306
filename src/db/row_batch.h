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
        // An Integer's or YesNo's (0, 1) value; a Text's or DateTime's stored text as its
        // offset in the batch's texts (low 40 bits) and length (high 24 bits).
        std::int64_t value = 0;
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
        const auto bits = static_cast<std::uint64_t>(cell.value);
        return {m_texts.data() + (bits & kOffsetMask), static_cast<std::size_t>(bits >> 40)};
    }
    // A DateTime's value, read back from its stored text.
    vqrlog::DateTime dateTime(const Cell& cell) const;

    void AddNew() override;
    void Update() override { ++m_rows; }
    void Close() override {}

  protected:
    void setText(int column, std::string_view text) override;
    void setDateTime(int column, const vqrlog::DateTime& value) override;
    void setInteger(int column, std::int32_t value) override;
    void setYesNo(int column, bool value) override;

  private:
    static constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << 40) - 1;

    Cell& current(int column);
    std::int64_t appendText(std::string_view text);

    int m_columns;
    std::size_t m_rows = 0;     // rows given Update
    std::vector<Cell> m_cells;  // m_columns per row, the row being filled last
    std::string m_texts;
};

}  // namespace vqrlog::db
