/*
 * Turns the administrator's texts into checked settings, or into one German message saying which
 * setting was refused and what was expected. Each text is parsed in turn into a local settings
 * object, and the first failure ends the reading, so a caller gets either a complete set or an
 * error. Files are read on the way: the alias file when one is named, the key when pseudonyms are
 * on.
 */
#include "report/page_settings.h"

#include <fmt/format.h>

#include <array>
#include <charconv>

#include "base/ascii_case.h"
#include "base/text.h"

namespace vqrlog::report {

namespace {

// Blank text gives the default of 20. Leading zeros are accepted, so "0020" is 20 as well.
Result<std::size_t> rowsFrom(std::string_view text) {
    text = trimBlanks(text);
    if (text.empty()) return kDefaultTopRows;
    std::size_t rows = 0;
    // A number too large for size_t comes back as an error code, and so is refused like 0 or 1001.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rows);
    // Digits alone: "20 Zeilen", "1e2" or "-5" are no count a person can have meant.
    if (text.find_first_not_of("0123456789") != std::string_view::npos || error != std::errc() ||
        end != text.data() + text.size() || rows < 1 || rows > kMostTopRows)
        return fail(fmt::format(
            "ERROR: TopRows={} (--top-rows) ist keine ganze Zahl von 1 bis {}. TopRows sagt, "
            "wie viele Zeilen jede Rangliste zeigt; leer oder weggelassen: {}.",
            terminalText(text), kMostTopRows, kDefaultTopRows));
    return rows;
}

// Wraps the parser's reason in a message that names both the settings key and the option, since
// the text may have come from either.
Result<NamePatterns> patternsFrom(std::string_view key, std::string_view option,
                                  std::string_view text) {
    auto patterns = NamePatterns::parse(text);
    if (!patterns)
        return fail(
            fmt::format("ERROR: {}={} ({}): {}. Erwartet: Muster, durch Kommas getrennt, "
                        "etwa backup,svc-*,10.0.0.?",
                        key, terminalText(text), option, patterns.error()));
    return patterns;
}

}  // namespace

// Blank counts as no, while an unknown word gives no value at all, so callers must test for a
// value before reading it.
std::optional<bool> yesOrNo(std::string_view text) {
    text = trimBlanks(text);
    if (text.empty()) return false;
    for (const auto yes : {"ja", "1", "true", "on", "yes"})
        if (equalsIgnoringCase(text, yes)) return true;
    for (const auto no : {"nein", "0", "false", "off", "no"})
        if (equalsIgnoringCase(text, no)) return false;
    return std::nullopt;
}

Result<PageSettings> readPageSettings(const PageSettingTexts& texts) {
    PageSettings settings;
    const auto rows = rowsFrom(texts.topRows);
    if (!rows) return fail(rows.error());
    settings.topRows = *rows;

    // Ties each text to the field it fills. `patterns` is a reference into `settings`, so the loop
    // writes there even though it sees its entries as const.
    struct PatternSetting {
        std::string_view key, option;
        const std::string& text;
        NamePatterns& patterns;
    };
    for (const auto& setting : {PatternSetting{"ExcludeUsers", "--exclude-users",
                                               texts.excludeUsers, settings.excludedUsers},
                                PatternSetting{"ExcludeHosts", "--exclude-hosts",
                                               texts.excludeHosts, settings.excludedHosts},
                                PatternSetting{"ExcludeSites", "--exclude-sites",
                                               texts.excludeSites, settings.excludedSites}}) {
        auto patterns = patternsFrom(setting.key, setting.option, setting.text);
        if (!patterns) return fail(patterns.error());
        setting.patterns = std::move(*patterns);
    }

    // A blank name means no alias file, and the aliases stay at their default.
    if (!trimBlanks(texts.aliasFile).empty()) {
        auto aliases = readAliasFile(std::string(trimBlanks(texts.aliasFile)));
        if (!aliases) return fail(aliases.error());
        settings.aliases = std::move(*aliases);
    }

    const auto pseudonyms = yesOrNo(texts.pseudonyms);
    // This asks whether there was an answer; the answer itself is read by `*pseudonyms` below.
    if (!pseudonyms)
        return fail(fmt::format("ERROR: Pseudonyms={} ist weder ja noch nein (ja, nein, 1, 0).",
                                terminalText(texts.pseudonyms)));
    // The key is read just when pseudonyms are on, so a wrong key path does no harm while they are
    // off. A blank path is not skipped as it is for aliases: it goes to the reader, whose error
    // ends the reading instead of leaving real names on the pages.
    if (*pseudonyms) {
        auto key = readPseudonymKey(std::string(trimBlanks(texts.pseudonymKey)));
        if (!key) return fail(key.error());
        settings.pseudonyms = std::move(*key);
    }
    return settings;
}

}  // namespace vqrlog::report
