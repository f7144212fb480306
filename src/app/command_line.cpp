/*
 * Switches a CLI11 app to German help and error texts, and builds a range check whose complaint is
 * a German sentence.
 */
#include "app/command_line.h"

#include <fmt/format.h>

#include <memory>

#include "app/help_formatter.h"
#include "app/usage_error.h"

namespace vqrlog {

void useGermanCommandLine(CLI::App& app, const std::string& versionText) {
    app.option_defaults()->group(kOptionGroup);
    app.formatter(std::make_shared<HelpFormatter>());
    app.failure_message(usageErrorMessage);
    app.set_help_flag("-h,--help", "Zeigt diese Hilfe und endet");
    app.set_version_flag("--version", versionText, "Zeigt die Version und endet");
}

CLI::Validator wholeNumberIn(int least, int most) {
    return CLI::Validator(
        [least, most](std::string& input) {
            int value = 0;
            // Text that does not convert to an int gets the same message as a number out of range;
            // the empty string returned otherwise is CLI11's sign of acceptance.
            if (CLI::detail::lexical_cast(input, value) && value >= least && value <= most)
                return std::string{};
            return fmt::format("{} ist keine ganze Zahl von {} bis {}", input, least, most);
        },
        fmt::format("ganze Zahl {}–{}", least, most));
}

}  // namespace vqrlog
