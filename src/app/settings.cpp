/*
 * Turns the text of a settings file into a Settings value, and its KeepMonths text into a number.
 * readSettings and readChosenSettings both go through readSettingsFile, which reads the file up to
 * a size limit, has parseSettings pick the known keys out of the [VQRLOG] section, and then joins
 * relative paths to the file's folder. Lines the parser does not know are passed over, so only
 * reading the file can fail there. KeepMonths stays text until monthsKept checks it, so a bad
 * count is reported only to a caller that asks for it.
 */
#include "app/settings.h"

#include <fmt/format.h>

#include <charconv>
#include <iterator>
#include <string>
#include <system_error>

#include "base/ascii_case.h"
#include "base/text.h"
#include "db/location.h"
#include "db/postgres_location.h"
#include "platform/paths.h"
#include "platform/small_file.h"

namespace vqrlog {

namespace {

// Counted in characters, not bytes, and before the folder is joined, so a finished path can be
// longer.
constexpr std::size_t kMaxValueChars = 255;

bool sameName(std::string_view a, std::string_view b) {
    return equalsIgnoringCase(a, b);
}

// The '\r' is here because parseSettings splits at '\n' alone: it drops the rest of a Windows line
// end.
std::string_view trimWhite(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A value in matching quotes loses them, as the profile functions of the system the
// settings file comes from do.
std::string_view unquoted(std::string_view value) {
    // The size check keeps a lone quote from matching itself. One pair goes at most, and ""
    // becomes an empty value.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// The report's keys: each taken whole, the first of a key given twice counting.
struct PageKey {
    std::string_view name;
    // A pointer to the member to fill, so that one loop in parseSettings serves all these keys.
    std::string Settings::*value;
};
constexpr PageKey kPageKeys[] = {
    {"TopRows", &Settings::topRows},           {"ExcludeUsers", &Settings::excludeUsers},
    {"ExcludeHosts", &Settings::excludeHosts}, {"ExcludeSites", &Settings::excludeSites},
    {"AliasFile", &Settings::aliasFile},       {"Pseudonyms", &Settings::pseudonyms},
    {"PseudonymKey", &Settings::pseudonymKey},
};

// Written by hand: Debian's INI library cuts lines at 200 characters and strips ";" comments
// from values, while a path here may hold 255 characters and a ";".
Settings parseSettings(std::string_view content) {
    Settings settings;
    bool haveAccessDB = false;
    bool haveLogpath = false;
    bool haveKeepMonths = false;
    bool haveReportDir = false;
    bool inSection = false;
    bool havePageKey[std::size(kPageKeys)] = {};
    // A byte order mark left in place would hide the '[' of a section header on the first line,
    // and the section's keys would be ignored.
    if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
    while (!content.empty()) {
        const auto end = content.find('\n');
        std::string_view text = trimWhite(content.substr(0, end));
        // Each pass removes at least one byte, and a last line without '\n' takes all that is
        // left, so the loop ends.
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        if (text.empty() || text.front() == ';') continue;
        if (text.front() == '[') {
            const auto close = text.find(']');
            // Any other header, or one without its ']', ends the section; a later [VQRLOG] opens
            // it again, with the keys already found still counting.
            inSection = close != std::string_view::npos &&
                        sameName(trimWhite(text.substr(1, close - 1)), "VQRLOG");
            continue;
        }
        const auto equals = text.find('=');
        if (!inSection || equals == std::string_view::npos) continue;
        const auto key = trimWhite(text.substr(0, equals));
        // Blanks go before the quotes do, so those inside the quotes survive; the cut comes last,
        // so the quotes do not use up characters.
        const auto value = firstChars(unquoted(trimWhite(text.substr(equals + 1))), kMaxValueChars);
        // The flag, not an empty value, marks a key as found: "AccessDB=" followed by "AccessDB=x"
        // stays empty. A repeated key falls through to the loop below, where no name matches it.
        if (!haveAccessDB && sameName(key, "AccessDB")) {
            settings.accessDB = value;
            haveAccessDB = true;
        } else if (!haveLogpath && sameName(key, "Logpath")) {
            settings.logpath = value;
            haveLogpath = true;
        } else if (!haveKeepMonths && sameName(key, "KeepMonths")) {
            settings.keepMonths = value;
            haveKeepMonths = true;
        } else if (!haveReportDir && sameName(key, "ReportDir")) {
            settings.reportDir = value;
            haveReportDir = true;
        } else {
            for (std::size_t i = 0; i < std::size(kPageKeys); ++i)
                if (!havePageKey[i] && sameName(key, kPageKeys[i].name)) {
                    // Taken from the line again because `value` is already cut.
                    settings.*kPageKeys[i].value = unquoted(trimWhite(text.substr(equals + 1)));
                    havePageKey[i] = true;
                }
        }
    }
    return settings;
}

// `value` joined to `folder` when it is a relative path; as it is otherwise. On Windows a path
// from the root of the current drive ("\logs") or relative to a drive's folder ("D:logs") is
// not relative to the file's folder either: it stays as written.
std::string besideFile(const std::filesystem::path& folder, const std::string& value) {
    const auto path = platform::pathFromUtf8(trimBlanks(value));
    // An empty setting must stay empty; joined, it would become the folder itself.
    if (path.empty() || path.has_root_directory() || path.has_root_name()) return value;
    return platform::utf8FromPath(folder / path);
}

// Why the settings file `shown` is not read, for the user.
std::string refusalMessage(const std::string& shown, const platform::SmallFileRefusal& refusal) {
    using Cause = platform::SmallFileRefusal::Cause;
    switch (refusal.cause) {
        case Cause::notRegular:
            return fmt::format(
                "ERROR: Die Einstellungsdatei {} ist keine gewöhnliche Datei (sondern ein Ordner, "
                "eine benannte Pipe oder ein Gerät); sie wird nicht gelesen.",
                shown);
        case Cause::tooLarge:
            return fmt::format(
                "ERROR: Die Einstellungsdatei {} ist grösser als {} MiB; sie wird nicht gelesen.",
                shown, kMaxSettingsFileBytes / (1024 * 1024));
        case Cause::missing:
        case Cause::unreadable:
            break;
    }
    return fmt::format("ERROR: Die Einstellungsdatei {} kann nicht gelesen werden: {}", shown,
                       refusal.reason);
}

Result<Settings> readSettingsFile(const std::filesystem::path& file, bool missingIsEmpty) {
    const std::string name = platform::utf8FromPath(file);
    auto content = platform::readSmallFile(name, kMaxSettingsFileBytes);
    if (!content) {
        // A missing file is kept apart from the other causes, since only the caller's choice makes
        // it an error.
        if (content.error().cause != platform::SmallFileRefusal::Cause::missing)
            return fail(refusalMessage(pathAsText(name), content.error()));
        if (missingIsEmpty) return Settings{};
        return fail(
            fmt::format("ERROR: Die Einstellungsdatei {} gibt es nicht.", pathAsText(name)));
    }
    Settings settings = parseSettings(*content);
    // Normalising turns a parent such as "conf/.." into ".", where joining would add nothing and
    // the values stay as written.
    const auto folder = file.parent_path().lexically_normal();
    if (folder.empty() || folder == ".") return settings;
    // A location that names a server is no file path, and a folder put before it would spoil it.
    if (!db::readLocation(settings.accessDB).server)
        settings.accessDB = besideFile(folder, settings.accessDB);
    settings.logpath = besideFile(folder, settings.logpath);
    settings.reportDir = besideFile(folder, settings.reportDir);
    settings.aliasFile = besideFile(folder, settings.aliasFile);
    settings.pseudonymKey = besideFile(folder, settings.pseudonymKey);
    return settings;
}

}  // namespace

// A missing file gives the same settings as an empty one; one that exists but cannot be read is
// still an error.
Result<Settings> readSettings(const std::filesystem::path& file) {
    return readSettingsFile(file, true);
}

Result<Settings> readChosenSettings(const std::filesystem::path& file) {
    return readSettingsFile(file, false);
}

Result<std::optional<int>> monthsKept(const Settings& settings) {
    const std::string_view text = settings.keepMonths;
    // No value is a success without a number, distinct from the failure below.
    if (text.empty()) return std::optional<int>();
    // Digits alone: "12 Monate", "1e2" or "-1" are no count a person can have meant.
    int months = 0;
    // from_chars stops at the first character that does not fit and reports overflow as an error:
    // "12 Monate" yields 12 but ends before the blank, so it is refused. It would accept "-1",
    // which the digit check catches; "012" passes as 12.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), months);
    const bool digitsOnly = text.find_first_not_of("0123456789") == std::string_view::npos;
    if (!digitsOnly || error != std::errc() || end != text.data() + text.size() || months < 1 ||
        months > kMostMonthsKept)
        return fail(fmt::format(
            "KeepMonths={} ist keine ganze Zahl von 1 bis {}. KeepMonths sagt, wie viele Monate "
            "ein Monat nach seinem Ende gespeichert bleibt; leer oder weggelassen bleiben alle "
            "Monate.",
            text, kMostMonthsKept));
    return std::optional<int>(months);
}

}  // namespace vqrlog
