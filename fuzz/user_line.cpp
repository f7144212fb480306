// The user log's line parser on any line: a known reason or a row whose texts are stored text.

#include <cstddef>
#include <cstdint>

#include "log_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return vqrlog::fuzz::fuzzLineParser<vqrlog::fuzz::FormatOf<vqrlog::LogKind::PU>>(data, size);
}
