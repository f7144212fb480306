// The report's escaping of log text: whatever stored text comes in, what goes out holds no
// character that opens markup or ends an attribute, no control character but HTML's white
// space, "&" only as one of the five references, and reads back as the text it came from,
// its control characters as U+FFFD; cutting keeps whole characters.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "fuzz_support.h"
#include "report/format.h"

using namespace vqrlog;

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The text as a reader of the page gets it back: references resolved.
std::string unescaped(std::string_view html) {
    static constexpr std::string_view kReferences[][2] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}};
    std::string out;
    for (std::size_t i = 0; i < html.size();) {
        bool replaced = false;
        if (html[i] == '&') {
            for (const auto& [reference, character] : kReferences) {
                if (html.substr(i).starts_with(reference)) {
                    out += character;
                    i += reference.size();
                    replaced = true;
                    break;
                }
            }
            FUZZ_CHECK(replaced, "an & starts one of the five references");
        }
        if (!replaced) out += html[i++];
    }
    return out;
}

// `text` with every control character but tab, LF, FF and CR as U+FFFD.
std::string controlsReplaced(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool c0 = (c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r') || c == 0x7F;
        const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c0 || c1) {
            out += kReplacement;
            if (c1) ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::size_t limit = input.byte();
    std::string scratch;
    const auto text = storedText(input.rest(), scratch);  // as the database holds it

    const auto html = report::htmlEscaped(text);
    FUZZ_CHECK(html.find_first_of("<>\"'") == std::string::npos, "no character of markup");
    FUZZ_CHECK(isStoredText(html), "UTF-8 without NUL");
    for (std::size_t i = 0; i < html.size(); ++i) {
        const auto c = static_cast<unsigned char>(html[i]);
        FUZZ_CHECK(c >= 0x20 || c == '\t' || c == '\n' || c == '\f' || c == '\r',
                   "no C0 control character but HTML's white space");
        FUZZ_CHECK(c != 0x7F, "no DEL");
        if (c == 0xC2 && i + 1 < html.size())
            FUZZ_CHECK(static_cast<unsigned char>(html[i + 1]) > 0x9F, "no C1 control character");
    }
    FUZZ_CHECK(unescaped(html) == controlsReplaced(text), "reads back as the text");

    const auto cut = report::cutText(text, limit);
    FUZZ_CHECK(isValidUtf8(cut), "a cut keeps whole characters");
    if (cut != text)
        FUZZ_CHECK(cut.ends_with("…") && text.starts_with(cut.substr(0, cut.size() - 3)),
                   "a cut text is the text's start and an ellipsis");
    return 0;
}
