// The pages' settings without a database: the patterns that leave names out, the alias file,
// the pseudonyms, and every setting no one can have meant, refused with its message.

#include "report/page_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace vqrlog {
namespace {

using report::matchesPattern;

// Feeds small texts and files to the parsers behind the page settings and compares what comes
// back, value or error text. Each parser gives a result that holds either a value or an error, so
// a test asserts success before it reaches into the value. The first tests take name patterns,
// aliases and pseudonyms alone; the last sends the same kinds of input through readPageSettings,
// where a parser's complaint must come out inside the setting's own message. The tests share no
// state, so their order does not matter.
TEST(NamePatternsTest, MatchesWholeNamesWithStarAndQuestionMark) {
    struct Row {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // Every element spells out Row because auto takes the list's type from its elements; bare
    // braces would not compile here.
    for (const auto& row : {
             Row{"backup", "backup", true},
             Row{"backup", "backup2", false},  // the whole name, not a part
             Row{"BACKUP", "Backup", true},    // A-Z and a-z alike
             Row{"svc-*", "svc-", true},       // "*" takes none too
             Row{"svc-*", "svc-mail", true},
             Row{"svc-*", "xsvc-mail", false},
             Row{"*.example.com", "cdn.example.com", true},
             Row{"*.example.com", "example.com", false},
             Row{"10.0.0.?", "10.0.0.9", true},
             Row{"10.0.0.?", "10.0.0.19", false},
             Row{"m?ller", "müller", true},    // "?" takes a whole UTF-8 character
             Row{"*a*b*c", "xaxbxbxc", true},  // the last "*" tried again further on
             Row{"*a*b*c", "xaxbxbxcd", false},
             Row{"DOMAIN\\*", "DOMAIN\\meier", true},  // "\" is no escape
             Row{"<b>*", "<b>host</b>", true},
         }) {
        // Comparing two bools prints only true or false, so the trace adds the pattern and name
        // that failed.
        SCOPED_TRACE(std::string(row.pattern) + " / " + row.name);
        EXPECT_EQ(matchesPattern(row.pattern, row.name), row.matches);
    }
    // Commas separate the patterns and the blanks around each are dropped, so this text gives
    // exactly two.
    const auto list = report::NamePatterns::parse(" backup , svc-* ");
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(list->patterns(), (std::vector<std::string>{"backup", "svc-*"}));
    EXPECT_TRUE(list->matches("svc-x"));
    // The empty name stands for requests without a user: no pattern leaves it out.
    const auto all = report::NamePatterns::parse("*");
    EXPECT_FALSE(all->matches(""));
    // An empty setting is a valid list without patterns, while an empty piece between two commas,
    // as in "backup,,svc-*" further down, is refused.
    EXPECT_TRUE(report::NamePatterns::parse("")->empty());
}

TEST(AliasesTest, ReadsNamesDisplayNamesAndGroups) {
    // The byte order mark must go before the "#" is looked for: if it stayed, the first line would
    // not count as a comment and would be refused for having no tab. The second line ends in CR
    // LF, and its group must still come out as "Verkauf" without the CR.
    const auto aliases = report::Aliases::parse(
        "\xEF\xBB\xBF# Benutzer und Rechner\r\n"
        "meier\tHans Meier\tVerkauf\r\n"
        "\n"
        "pc-lager-01.example.ch\t\tLager\n"
        "<b>x</b>\tMarkup\n",
        "aliases.txt");
    ASSERT_TRUE(aliases) << aliases.error();
    // An unknown name gives a null pointer, so this must stop the test before the lines below
    // dereference it.
    ASSERT_NE(aliases->find("meier"), nullptr);
    EXPECT_EQ(aliases->find("meier")->display, "Hans Meier");
    EXPECT_EQ(aliases->find("meier")->group, "Verkauf");
    // A line may leave out the display name or the group, and the missing one reads as empty. Only
    // a line giving neither is refused, as "nothing_given" below shows.
    EXPECT_EQ(aliases->find("pc-lager-01.example.ch")->display, "");
    EXPECT_EQ(aliases->find("<b>x</b>")->group, "");
    EXPECT_EQ(aliases->find("Meier"), nullptr);  // byte for byte, as the log holds it
    // The groups come sorted, not in the file's order, which names Verkauf first. The line without
    // a group adds no empty entry.
    EXPECT_EQ(aliases->groups(), (std::vector<std::string>{"Lager", "Verkauf"}));
}

TEST(AliasesTest, RefusesAMalformedLineNamingFileAndLine) {
    struct Row {
        const char* name;
        const char* content;
        const char* says;
    };
    for (const auto& row : {
             Row{"no_tab", "ok\tOk\nmeier Hans Meier\n", "Zeile 2: kein Tabulator"},
             Row{"four_fields", "a\tb\tc\td\n", "Zeile 1: 4 Felder"},
             Row{"empty_name", "# x\n\tHans\n", "Zeile 2: der Name ist leer"},
             Row{"nothing_given", "meier\t\t\n", "Zeile 1: weder Anzeigename noch Gruppe"},
             Row{"twice", "meier\tA\nmeier\tB\n", "Zeile 2: der Name meier steht schon"},
         }) {
        SCOPED_TRACE(row.name);
        const auto aliases = report::Aliases::parse(row.content, "/etc/vqrlog/aliases.txt");
        ASSERT_FALSE(aliases);
        // The path is only passed in for the message, since the content is handed over as text.
        // Searching for path, line and reason as one piece also pins their order, while the
        // message may go on after them.
        EXPECT_NE(
            aliases.error().find("Aliasdatei /etc/vqrlog/aliases.txt, " + std::string(row.says)),
            std::string::npos)
            << aliases.error();
    }
}

TEST(PseudonymsTest, AreKeyedStableAndFileStems) {
    // The two keys differ only in the case of their letter, so a different pseudonym for the same
    // name can come only from the key.
    const report::Pseudonyms one(std::string(32, 'k'));
    const report::Pseudonyms other(std::string(32, 'K'));
    const std::string meier = one.of("meier");
    // A second object with the same key must agree, so a pseudonym depends on key and name alone
    // and not on the object that made it.
    EXPECT_EQ(meier, report::Pseudonyms(std::string(32, 'k')).of("meier"));
    EXPECT_NE(meier, other.of("meier"));
    EXPECT_NE(meier, one.of("Meier"));
    EXPECT_EQ(meier.size(), 2 + report::kPseudonymDigits);
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // the prefix.
    EXPECT_EQ(meier.rfind("p-", 0), 0U);
    // The argument is a set of allowed characters, not a text to find.
    EXPECT_EQ(meier.find_first_not_of("p-0123456789abcdef"), std::string::npos);
    // The empty name stands for requests without a user and must stay recognisable, so it gets no
    // pseudonym.
    EXPECT_EQ(one.of(""), "");
}

// Each setting that no one can have meant, and pseudonyms without their key, refused with a
// message that says which and why.
TEST(PageSettingsTest, RefusesNonsenseWithItsMessage) {
    testing::TempDir dir;
    const auto key = dir.write("key", std::string(32, 'x')).string();
    // Six letters and the line feed make the 7 bytes the message below reports: the line feed
    // counts as part of the key.
    const auto shortKey = dir.write("short", "geheim\n").string();
    const auto badAliases = dir.write("aliases.txt", "meier Hans\n").string();
    struct Row {
        const char* name;
        report::PageSettingTexts texts;
        const char* says;
    };
    // Sets TopRows alone, so no other setting can be the cause of the refusal.
    const auto rows = [](std::string text) {
        report::PageSettingTexts t;
        t.topRows = std::move(text);
        return t;
    };
    report::PageSettingTexts users, pseudonymWord, noKeyNamed, missingKey, tooShort, aliases,
        missingAliases;
    users.excludeUsers = "backup,,svc-*";
    pseudonymWord.pseudonyms = "vielleicht";
    noKeyNamed.pseudonyms = "ja";
    missingKey.pseudonyms = "ja";
    missingKey.pseudonymKey = (dir / "none").string();
    // "1" has to count as yes here, or the key file would not be looked at and its length not
    // refused.
    tooShort.pseudonyms = "1";
    tooShort.pseudonymKey = shortKey;
    aliases.aliasFile = badAliases;
    missingAliases.aliasFile = (dir / "none.txt").string();
    for (const auto& row : {
             // This row checks the wording and the option's name; the TopRows rows after it check
             // that the refused text is quoted whole. "20 Zeilen" must not pass as 20.
             Row{"rows_zero", rows("0"), "TopRows=0 (--top-rows) ist keine ganze Zahl von 1 bis"},
             Row{"rows_word", rows("zwanzig"), "TopRows=zwanzig"},
             Row{"rows_unit", rows("20 Zeilen"), "TopRows=20 Zeilen"},
             Row{"rows_too_many", rows("1001"), "TopRows=1001"},
             Row{"rows_negative", rows("-5"), "TopRows=-5"},
             Row{"empty_pattern", users,
                 "ExcludeUsers=backup,,svc-* (--exclude-users): ein "
                 "Muster ist leer"},
             Row{"pseudonyms_word", pseudonymWord, "Pseudonyms=vielleicht ist weder ja noch nein"},
             Row{"no_key_named", noKeyNamed, "keine Schlüsseldatei angegeben"},
             Row{"key_missing", missingKey, "kann nicht gelesen werden: es gibt sie nicht"},
             Row{"key_too_short", tooShort, "hält 7 Bytes, zu wenige"},
             Row{"alias_malformed", aliases, "Zeile 1: kein Tabulator"},
             Row{"alias_missing", missingAliases, "Die Aliasdatei"},
         }) {
        SCOPED_TRACE(row.name);
        const auto settings = report::readPageSettings(row.texts);
        ASSERT_FALSE(settings);
        EXPECT_NE(settings.error().find(row.says), std::string::npos) << settings.error();
        EXPECT_EQ(settings.error().rfind("ERROR: ", 0), 0U) << settings.error();
    }
    // The defaults, and the settings as given.
    const auto defaults = report::readPageSettings({});
    // Settings left empty count as not given, so they take their defaults instead of being
    // refused.
    ASSERT_TRUE(defaults) << defaults.error();
    EXPECT_EQ(defaults->topRows, report::kDefaultTopRows);
    EXPECT_FALSE(defaults->pseudonyms);
    report::PageSettingTexts given;
    // Blanks around the number are dropped, and "Ja" below counts like "ja".
    given.topRows = " 5 ";
    given.pseudonyms = "Ja";
    given.pseudonymKey = key;
    const auto set = report::readPageSettings(given);
    ASSERT_TRUE(set) << set.error();
    EXPECT_EQ(set->topRows, 5U);
    ASSERT_TRUE(set->pseudonyms);
    // Equal pseudonyms show that the 32 bytes of the file became the key unchanged.
    EXPECT_EQ(set->pseudonyms->of("meier"), report::Pseudonyms(std::string(32, 'x')).of("meier"));
}

}  // namespace
}  // namespace vqrlog
