#pragma once
// The programs' --help in German: CLI11's own formatter, with its labels, option groups and the
// constraints of an option (required, needs, excludes, a validator's range) in German, the
// descriptions wrapped to a terminal's 80 columns.

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace vqrlog {

class HelpFormatter : public CLI::Formatter {
  public:
    HelpFormatter();

    std::string make_group(std::string group, bool isPositional,
                           std::vector<const CLI::Option*> options) const override;
    std::string make_description(const CLI::App* app) const override;
    std::string make_footer(const CLI::App* app) const override;
    // One option: its names and value placeholder on the left, its description on the right,
    // and under the description what the option requires of the others.
    std::string make_option(const CLI::Option* option, bool isPositional) const override;
    std::string make_option_opts(const CLI::Option* option) const override;
};

// The group CLI11 puts every option in unless told otherwise, in German.
inline constexpr const char* kOptionGroup = "Optionen";

}  // namespace vqrlog
