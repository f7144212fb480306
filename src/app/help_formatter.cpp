#include "app/help_formatter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <string_view>

#include "base/text.h"

namespace vqrlog {
namespace {

constexpr std::size_t kLineWidth = 79;     // a terminal's 80 columns, less the cursor's
constexpr std::size_t kOptionColumn = 24;  // where an option's description starts

// Breaks each line of `text` between words so that, after `indent` spaces, none is wider than
// the line; a word longer than that stays whole. Every line but the first starts with the
// indent, the first is left to the caller (it follows an option's names).
std::string wrap(std::string_view text, std::size_t indent) {
    const std::size_t width = kLineWidth > indent + 20 ? kLineWidth - indent : 20;
    std::string out;
    bool firstLine = true;
    while (true) {
        const std::size_t end = text.find('\n');
        std::string_view paragraph = text.substr(0, end);
        std::size_t used = 0;
        bool lineStarted = false;
        if (!firstLine) out.append(indent, ' ');
        while (!paragraph.empty()) {
            const std::size_t space = paragraph.find(' ');
            const std::string_view word = paragraph.substr(0, space);
            paragraph =
                space == std::string_view::npos ? std::string_view{} : paragraph.substr(space + 1);
            if (word.empty()) continue;
            if (lineStarted && used + 1 + terminalColumns(word) > width) {
                out += '\n';
                out.append(indent, ' ');
                used = 0;
                lineStarted = false;
            }
            if (lineStarted) {
                out += ' ';
                ++used;
            }
            out += word;
            used += terminalColumns(word);
            lineStarted = true;
        }
        firstLine = false;
        if (end == std::string_view::npos) break;
        out += '\n';
        text.remove_prefix(end + 1);
    }
    return out;
}

// The names of `options`, sorted: CLI11 keeps them in a set ordered by address.
std::string joinedNames(const std::set<CLI::Option*>& options) {
    std::vector<std::string> names;
    for (const auto* option : options) names.push_back(option->get_name());
    std::sort(names.begin(), names.end());
    return fmt::format("{}", fmt::join(names, ", "));
}

// CLI11 writes an option's value placeholder and its validators' descriptions as one text,
// "M:ganze Zahl 1–12"; the placeholders of these programs hold no colon.
struct TypeText {
    std::string placeholder;
    std::string validators;  // empty without a validator that describes itself
};

TypeText splitTypeName(const CLI::Option* option) {
    const std::string full = option->get_type_name();
    const std::size_t colon = full.find(':');
    if (colon == std::string::npos) return {full, {}};
    std::string validators = full.substr(colon + 1);
    std::replace(validators.begin(), validators.end(), ':', ',');
    return {full.substr(0, colon), validators};
}

}  // namespace

HelpFormatter::HelpFormatter() {
    // The labels CLI11's own parts of the help use (the usage line, positional arguments).
    label("Usage", "Aufruf");
    label("OPTIONS", "OPTIONEN");
    label("Positionals", "Argumente");
    label("SUBCOMMAND", "BEFEHL");
    label("SUBCOMMANDS", "BEFEHLE");
    label("REQUIRED", "Pflicht");
    label("Needs", "braucht");
    label("Excludes", "schliesst aus");
    label("Env", "Umgebungsvariable");
    column_width(kOptionColumn);
}

std::string HelpFormatter::make_group(std::string group, bool isPositional,
                                      std::vector<const CLI::Option*> options) const {
    if (group == "Options") group = kOptionGroup;  // the default group of every CLI11 app
    std::string out = fmt::format("\n{}:\n", group);
    for (const auto* option : options) out += make_option(option, isPositional);
    return out;
}

std::string HelpFormatter::make_description(const CLI::App* app) const {
    std::string description = app->get_description();
    const auto least = app->get_require_option_min();
    const auto most = app->get_require_option_max();
    if (least > 0 && most == least)
        description += fmt::format("\n[Genau {} der folgenden Optionen]", least);
    else if (least > 0 && most > 0)
        description += fmt::format("\n[{} bis {} der folgenden Optionen]", least, most);
    else if (least > 0)
        description += fmt::format("\n[Mindestens {} der folgenden Optionen]", least);
    else if (most > 0)
        description += fmt::format("\n[Höchstens {} der folgenden Optionen]", most);
    return description.empty() ? std::string{} : wrap(description, 0) + "\n";
}

std::string HelpFormatter::make_footer(const CLI::App* app) const {
    const std::string footer = app->get_footer();
    return footer.empty() ? std::string{} : wrap(footer, 0) + "\n";
}

std::string HelpFormatter::make_option_opts(const CLI::Option* option) const {
    if (!option->get_option_text().empty()) return " " + option->get_option_text();
    if (option->get_type_size() == 0) return {};
    std::string out = " " + splitTypeName(option).placeholder;
    if (!option->get_default_str().empty()) out += "=" + option->get_default_str();
    if (option->get_expected_max() == CLI::detail::expected_max_vector_size) out += " ...";
    return out;
}

std::string HelpFormatter::make_option(const CLI::Option* option, bool isPositional) const {
    std::string names = make_option_name(option, isPositional);
    // "-q,--quiet" as a person writes it.
    for (std::size_t comma = names.find(','); comma != std::string::npos;
         comma = names.find(',', comma + 2))
        names.replace(comma, 1, ", ");
    const std::string left = "  " + names + make_option_opts(option);

    std::vector<std::string> constraints;
    if (option->get_required()) constraints.push_back(get_label("REQUIRED"));
    if (option->get_type_size() != 0) {
        if (auto validators = splitTypeName(option).validators; !validators.empty())
            constraints.push_back(std::move(validators));
    }
    if (!option->get_envname().empty())
        constraints.push_back(fmt::format("{} {}", get_label("Env"), option->get_envname()));
    if (!option->get_needs().empty())
        constraints.push_back(
            fmt::format("{} {}", get_label("Needs"), joinedNames(option->get_needs())));
    if (!option->get_excludes().empty())
        constraints.push_back(
            fmt::format("{}: {}", get_label("Excludes"), joinedNames(option->get_excludes())));

    std::string right = make_option_desc(option);
    if (!constraints.empty()) {
        if (!right.empty()) right += '\n';
        right += fmt::format("{}", fmt::join(constraints, "; "));
    }

    std::string out = left;
    if (!right.empty()) {
        if (terminalColumns(left) + 1 > column_width_)
            out += '\n' + std::string(column_width_, ' ');
        else
            out.append(column_width_ - terminalColumns(left), ' ');
        out += wrap(right, column_width_);
    }
    return out + '\n';
}

}  // namespace vqrlog
