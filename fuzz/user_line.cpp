// The user log's line parser on any line: a known reason or a row whose texts are stored text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "log_formats.h"

using namespace vqrlog;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const auto order = fuzz::dateOrderFrom(input.byte());
    // As the reader gives it: stored text, cut at the first line end.
    std::string scratch;
    auto line = storedText(input.rest(), scratch);
    line = line.substr(0, line.find_first_of("\r\n"));
    const auto first = fuzz::parseAndCheck<fuzz::UserFormat>(line, order);
    FUZZ_CHECK(first == fuzz::parseAndCheck<fuzz::UserFormat>(line, order),
               "the same line parses the same way again");
    return 0;
}
