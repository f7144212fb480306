#include "app/usage_error.h"

#include <fmt/format.h>

#include <string_view>
#include <vector>

namespace vqrlog {
namespace {

// CLI11 tells the option an error is about only inside its English message, in a few fixed
// forms ("--month: 1 required M missing", "--csv requires --list"); these take it apart. A
// form that doesn't match gives false, and the caller falls back to the whole message.
bool splitAt(std::string_view text, std::string_view separator, std::string& before,
             std::string& after) {
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos) return false;
    before = text.substr(0, at);
    after = text.substr(at + separator.size());
    return true;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        if (space != 0) out.emplace_back(text.substr(0, space));
        if (space == std::string_view::npos) break;
        text.remove_prefix(space + 1);
    }
    return out;
}

// "The following argument(s) was/were not expected: a b": one part per argument, options
// apart from other words.
std::string extrasText(std::string_view message) {
    std::string before, arguments;
    if (!splitAt(message, "not expected: ", before, arguments)) return {};
    std::vector<std::string> parts;
    for (const auto& argument : words(arguments)) {
        if (startsWith(argument, "-"))
            parts.push_back(fmt::format("unbekannte Option {}", argument));
        else
            parts.push_back(fmt::format("unerwartetes Argument {}", argument));
    }
    return fmt::format("{}", fmt::join(parts, "; "));
}

std::string argumentMismatchText(std::string_view message) {
    std::string option, rest;
    if (splitAt(message, ": ", option, rest) && startsWith(option, "-")) {
        // "1 required M missing", where M may go on with its validators: "M:ganze Zahl 1–12".
        std::string count, type;
        if (endsWith(rest, " missing") && splitAt(rest, " required ", count, type)) {
            type.resize(type.size() - std::string_view(" missing").size());
            type = type.substr(0, type.find(':'));
            return type.empty() ? fmt::format("{} braucht einen Wert", option)
                                : fmt::format("{} braucht einen Wert ({})", option, type);
        }
        return fmt::format("{}: falsche Zahl von Werten", option);
    }
    if (splitAt(message, " was given a disallowed flag override", option, rest))
        return fmt::format("{} nimmt keinen Wert", option);
    return {};
}

std::string conversionText(std::string_view message) {
    std::string before, after;
    if (splitAt(message, "Could not convert: ", before, after)) {
        std::string option, value;
        if (splitAt(after, " = ", option, value))
            return fmt::format("ungültiger Wert für {}: {}", option, value);
    }
    if (splitAt(message, " is not an allowed value for ", before, after) &&
        startsWith(before, "The value "))
        return fmt::format("ungültiger Wert für {}: {}", after, before.substr(10));
    if (splitAt(message, ": too many inputs for a flag", before, after) ||
        splitAt(message, ": Should be true/false or a number", before, after))
        return fmt::format("{} nimmt keinen Wert", before);
    return {};
}

template <typename Kind>
bool is(const CLI::Error& error) {
    return dynamic_cast<const Kind*>(&error) != nullptr;
}

}  // namespace

std::string usageErrorText(const CLI::Error& error) {
    // By the error's class: its name isn't always the class's (an ExtrasError carries the
    // program's name).
    const std::string_view message = error.what();
    std::string first, second, text;
    if (is<CLI::ExtrasError>(error)) {
        text = extrasText(message);
    } else if (is<CLI::ArgumentMismatch>(error)) {
        text = argumentMismatchText(message);
    } else if (is<CLI::ConversionError>(error)) {
        text = conversionText(message);
    } else if (is<CLI::ValidationError>(error)) {
        // "--month: <the validator's text>"; the programs' validators speak German.
        if (splitAt(message, ": ", first, second))
            text = fmt::format("ungültiger Wert für {}: {}", first, second);
    } else if (is<CLI::RequiredError>(error)) {
        if (splitAt(message, " is required", first, second) && second.empty())
            text = fmt::format("{} fehlt; die Option ist Pflicht", first);
    } else if (is<CLI::RequiresError>(error)) {
        if (splitAt(message, " requires ", first, second))
            text = fmt::format("{} braucht {}", first, second);
    } else if (is<CLI::ExcludesError>(error)) {
        if (splitAt(message, " excludes ", first, second))
            text = fmt::format("{} schliesst {} aus", first, second);
    }
    if (text.empty()) text = fmt::format("falscher Aufruf ({})", message);
    return text;
}

std::string usageErrorMessage(const CLI::App* app, const CLI::Error& error) {
    std::string out = fmt::format("{}: {}\n", app->get_name(), usageErrorText(error));
    if (const auto* help = app->get_help_ptr(); help != nullptr)
        out += fmt::format("„{} {}“ zeigt alle Optionen.\n", app->get_name(), help->get_name());
    return out;
}

}  // namespace vqrlog
