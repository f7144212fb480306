#pragma once
// The log kinds' formats as the parse pipeline takes them (Row, kind, parse, write), found by
// kind, and the invariants of one parsed line, which every target that parses lines checks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "base/log_kind.h"
#include "base/text.h"
#include "db/row_batch.h"
#include "db/tables.h"
#include "fuzz_support.h"
#include "importers/access_log.h"
#include "importers/connection_log.h"
#include "importers/error_log.h"
#include "importers/user_log.h"

namespace vqrlog::fuzz {

// Each kind's format, in the kinds' order.
using LogFormats = std::tuple<AccessLog, UserLog, ConnectionLog, ErrorLog>;

template <std::size_t... I>
constexpr auto kindsOf(std::index_sequence<I...>) {
    return std::array<LogKind, sizeof...(I)>{std::tuple_element_t<I, LogFormats>::kind...};
}
static_assert(followsTheKinds(kindsOf(std::make_index_sequence<std::tuple_size_v<LogFormats>>{})),
              "one format per log kind, in the kinds' order");

// The format of `kind`.
template <LogKind kind>
using FormatOf = std::tuple_element_t<indexOf(kind), LogFormats>;

// Calls `use.template operator()<Format>()` with the format of `kind`.
template <typename Use>
void withFormatOf(LogKind kind, Use&& use) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((I == indexOf(kind) ? (use.template operator()<std::tuple_element_t<I, LogFormats>>(), 0)
                             : 0),
         ...);
    }
    (std::make_index_sequence<std::tuple_size_v<LogFormats>>{});
}

inline DateOrder dateOrderFrom(std::uint8_t byte) {
    return static_cast<DateOrder>(byte % 3);
}

// The reasons a line may be rejected for; any other is a fault.
inline bool isRejectReason(std::string_view reason) {
    return reason == reject_reason::separatorMissing || reason == reject_reason::dateUnreadable ||
           reason == reject_reason::numberOutOfRange || reason == reject_reason::lineTooLong;
}

// Every value of the rows in `rows` as the database would get it: texts in the stored form,
// date-times that read back as a valid date or the zero date-time.
inline void checkStoredRows(const db::RowBatch& rows) {
    for (std::size_t row = 0; row < rows.rows(); ++row) {
        for (int column = 0; column < rows.columns(); ++column) {
            const auto& cell = rows.cell(row, column);
            if (cell.kind == db::RowBatch::Cell::Text)
                FUZZ_CHECK(isStoredText(rows.text(cell)), "a stored text is UTF-8 without NUL");
            if (cell.kind == db::RowBatch::Cell::DateTime) {
                const auto value = rows.dateTime(cell);
                FUZZ_CHECK(isValid(value) || value == DateTime::zero(),
                           "a stored date-time is a valid one");
            }
        }
    }
}

// One line as the reader gives it (stored text, no line end): parsed, and its row written the
// way the import writes it. Gives the row's values, or the reason, as one text to compare.
template <typename Format>
std::string parseAndCheck(std::string_view line, DateOrder order) {
    FUZZ_CHECK(isStoredText(line), "the line is given in the stored form");
    const auto parsed = Format::parse(line, order);
    if (!parsed) {
        FUZZ_CHECK(isRejectReason(parsed.error()), "a line is rejected for a known reason");
        return "reject: " + std::string(parsed.error());
    }
    db::RowBatch rows(db::tableOf(Format::kind));
    rows.AddNew();
    Format::write(rows, *parsed);
    rows.Update();
    FUZZ_CHECK(rows.rows() == 1, "one line gives one row");
    checkStoredRows(rows);
    std::string described;
    for (int column = 0; column < rows.columns(); ++column) {
        const auto& cell = rows.cell(0, column);
        if (cell.kind == db::RowBatch::Cell::Text || cell.kind == db::RowBatch::Cell::DateTime)
            described += rows.text(cell);
        else
            described += std::to_string(cell.value);
        described += '\x1F';
    }
    return described;
}

// The target of one kind's line parser: a line as the reader gives it (stored text, cut at the
// first line end) in the date order the first byte picks; it parses to a known reason or a row
// of stored texts, and the same way again.
template <typename Format>
int fuzzLineParser(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    const auto order = dateOrderFrom(input.byte());
    std::string scratch;
    auto line = storedText(input.rest(), scratch);
    line = line.substr(0, line.find_first_of("\r\n"));
    const auto first = parseAndCheck<Format>(line, order);
    FUZZ_CHECK(first == parseAndCheck<Format>(line, order),
               "the same line parses the same way again");
    return 0;
}

}  // namespace vqrlog::fuzz
