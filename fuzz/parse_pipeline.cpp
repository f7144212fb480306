// The parse pipeline against a plain read of the same file: the same lines with the same
// numbers and texts, parsed the same way, in file order, the rows in the batches' row store
// matching the lines that parsed; on the reading thread or on the storing thread alone.

#include "importers/parse_pipeline.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "importers/line_reader.h"
#include "log_formats.h"

using namespace vqrlog;

namespace {

struct Line {
    std::int64_t number;
    std::string text;
    std::string parsed;  // the row's values or the reason
    bool operator==(const Line&) const = default;
};

template <typename Format>
std::vector<Line> plainRead(const std::string& path, DateOrder order) {
    LineReader reader(path);
    std::vector<Line> lines;
    std::string_view text;
    while (reader.next(text)) {
        if (text.empty()) continue;  // as the pipeline: no data, no row
        lines.push_back({reader.lineNumber(), std::string(text),
                         reader.lineTooLong() ? "reject: " + std::string(reject_reason::lineTooLong)
                                              : fuzz::parseAndCheck<Format>(text, order)});
    }
    return lines;
}

template <typename Format>
std::vector<Line> pipelineRead(const std::string& path, DateOrder order, bool threaded) {
    LineReader reader(path);
    std::vector<Line> lines;
    ParsePipeline<Format, LineReader> pipeline(reader, order, threaded);
    while (const auto* batch = pipeline.next()) {
        std::size_t row = 0;
        FUZZ_CHECK(batch->rows.has_value(), "the import's formats get their rows made ready");
        fuzz::checkStoredRows(*batch->rows);
        for (const auto& line : batch->lines) {
            std::string parsed;
            if (line.parsed) {
                FUZZ_CHECK(row < batch->rows->rows(), "a row for every line that parsed");
                for (int column = 0; column < batch->rows->columns(); ++column) {
                    const auto& cell = batch->rows->cell(row, column);
                    if (cell.kind == db::RowBatch::Cell::Text ||
                        cell.kind == db::RowBatch::Cell::DateTime)
                        parsed += batch->rows->text(cell);
                    else
                        parsed += std::to_string(cell.value);
                    parsed += '\x1F';
                }
                ++row;
            } else {
                parsed = "reject: " + std::string(line.parsed.error());
            }
            lines.push_back({line.number, std::string(line.text), parsed});
        }
        FUZZ_CHECK(row == batch->rows->rows(), "no row without its line");
    }
    return lines;
}

template <typename Format>
void compare(const std::string& path, DateOrder order, bool threaded) {
    const auto plain = plainRead<Format>(path, order);
    const auto piped = pipelineRead<Format>(path, order, threaded);
    FUZZ_CHECK(plain.size() == piped.size(), "as many lines as the plain read");
    for (std::size_t i = 0; i < plain.size(); ++i) {
        FUZZ_CHECK(plain[i].number == piped[i].number, "the line's number");
        FUZZ_CHECK(plain[i].text == piped[i].text, "the line's text");
        FUZZ_CHECK(plain[i].parsed == piped[i].parsed, "the line parsed the same way");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ScratchFile scratch;
    fuzz::Input input(data, size);
    const auto file = fuzz::logFileFrom(input);
    const auto& path = scratch.write(file.bytes);
    // The flags' higher bits: whether a thread reads (bit 1); from bit 2 the kind's place in
    // the kinds table, in as few bits as the kinds need (one beyond the table picks the last);
    // above them the date order.
    constexpr int kKindBits = static_cast<int>(std::bit_width(kLogKindCount - 1));
    const std::size_t kind =
        std::min<std::size_t>((file.flags >> 2) & ((1u << kKindBits) - 1), kLogKindCount - 1);
    const auto order =
        fuzz::dateOrderFrom(static_cast<std::uint8_t>(file.flags >> (2 + kKindBits)));
    const bool threaded = file.flags & 2;
    fuzz::withFormatOf(kLogKinds[kind].kind,
                       [&]<typename Format>() { compare<Format>(path, order, threaded); });
    return 0;
}
