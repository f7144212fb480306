// The German command line: the help of a program with every kind of constraint the programs
// use, and the message for each kind of wrong call.

#include "app/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/usage_error.h"
#include "support/test_support.h"

namespace vqrlog {
namespace {

// A program with what vqrlog-import and vqrlog-report declare: a required option with a range,
// one that excludes others, flags that need each other, an unsigned value.
class Program {
  public:
    // The options are declared in the order in which the expected help lists them. Several share a
    // variable, as --db and --create-db do m_text, because the tests look at the outcome of a
    // parse and not at the values.
    Program() : m_app(std::make_unique<CLI::App>("Macht etwas mit einem Monat.", "prog")) {
        useGermanCommandLine(*m_app, "prog 1.0");
        m_app->footer("Exit-Status: 0 gut, 2 falscher Aufruf.");
        m_app->add_option("--month", m_month, "Monat")
            ->type_name("M")
            ->required()
            ->check(wholeNumberIn(1, 12));
        auto* db = m_app->add_option("--db", m_text, "Datenbank")->type_name("DB");
        // CLI11 enters an exclusion on both options, so --db needs no call of its own: the help
        // shows it under each of the two.
        m_app->add_option("--create-db", m_text, "Legt eine neue Datenbank an")
            ->type_name("DB")
            ->excludes(db);
        m_app->add_option("--wait", m_wait, "So viele Sekunden warten")->type_name("SECONDS");
        auto* list = m_app->add_flag("--list", m_flag, "Zeigt die Monate");
        // The need runs one way: --csv without --list is a fault, --list alone is not.
        m_app->add_flag("--csv", m_flag, "Als CSV")->needs(list);
        m_app->add_flag("-q,--quiet", m_flag, "Kein Fortschritt");
    }

    struct Outcome {
        int exitCode = -1;  // CLI11's, before the programs turn a fault into 2
        std::string out;
        std::string err;
    };

    // Gives what a call would print and return, with args as typed after the program name. A good
    // call gives 0 and leaves both texts empty. Help, version and faults all leave parse as a
    // ParseError, and exit() then writes the text to the streams given here instead of the real
    // ones.
    Outcome run(std::vector<std::string> args) {
        std::reverse(args.begin(), args.end());  // CLI11 takes a vector last argument first
        Outcome outcome;
        std::ostringstream out, err;
        try {
            m_app->parse(args);
            outcome.exitCode = 0;
        } catch (const CLI::ParseError& e) {
            outcome.exitCode = m_app->exit(e, out, err);
        }
        outcome.out = out.str();
        outcome.err = err.str();
        return outcome;
    }

  private:
    std::unique_ptr<CLI::App> m_app;
    int m_month = 0;
    unsigned m_wait = 0;
    std::string m_text;
    bool m_flag = false;
};

// --help is answered although the required --month is absent. The text is compared as a whole, so
// a change to the order, the columns or the wording of a constraint shows here.
TEST(GermanHelp, NamesEveryConstraintInGermanAndWrapsLongLines) {
    Program program;
    const auto help = program.run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out,
              "Macht etwas mit einem Monat.\n"
              "Aufruf: prog [OPTIONEN]\n"
              "\n"
              "Optionen:\n"
              "  -h, --help            Zeigt diese Hilfe und endet\n"
              "  --version             Zeigt die Version und endet\n"
              "  --month M             Monat\n"
              "                        Pflicht; ganze Zahl 1–12\n"
              "  --db DB               Datenbank\n"
              "                        schliesst aus: --create-db\n"
              "  --create-db DB        Legt eine neue Datenbank an\n"
              "                        schliesst aus: --db\n"
              "  --wait SECONDS        So viele Sekunden warten\n"
              "  --list                Zeigt die Monate\n"
              "  --csv                 Als CSV\n"
              "                        braucht --list\n"
              "  -q, --quiet           Kein Fortschritt\n"
              "\n"
              "Exit-Status: 0 gut, 2 falscher Aufruf.\n");
    // The same app parses again; CLI11 clears the results of the parse before.
    EXPECT_EQ(program.run({"--version"}).out, "prog 1.0\n");
}

struct WrongCall {
    std::string name;
    std::vector<std::string> args;
    std::string message;  // the first line, after "prog: "
    // GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its
    // raw bytes.
    friend void PrintTo(const WrongCall& call, std::ostream* os) { *os << call.name; }
};

class GermanUsageError : public ::testing::TestWithParam<WrongCall> {};

TEST_P(GermanUsageError, NamesTheOptionAndPointsToTheHelp) {
    Program program;
    const auto result = program.run(GetParam().args);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "prog: " + GetParam().message + "\n„prog --help“ zeigt alle Optionen.\n");
}

// Rows about a fault of another option also pass --month 3, since its absence would be a fault in
// itself. In not_unsigned, -5 is taken as the value of --wait and not as an option, then fails to
// convert to unsigned. The excludes row types --create-db first, yet the message starts with --db,
// so it does not follow the order typed.
INSTANTIATE_TEST_SUITE_P(
    Calls, GermanUsageError,
    ::testing::Values(
        WrongCall{
            "unknown_option", {"--month", "3", "--frobnicate"}, "unbekannte Option --frobnicate"},
        WrongCall{"stray_argument", {"--month", "3", "logs.db"}, "unerwartetes Argument logs.db"},
        WrongCall{"missing_value", {"--db", "x.db", "--month"}, "--month braucht einen Wert (M)"},
        WrongCall{"out_of_range",
                  {"--month", "13"},
                  "ungültiger Wert für --month: 13 ist keine ganze Zahl von 1 bis 12"},
        WrongCall{"not_a_number",
                  {"--month", "März"},
                  "ungültiger Wert für --month: März ist keine ganze Zahl von 1 bis 12"},
        WrongCall{
            "not_unsigned", {"--month", "3", "--wait", "-5"}, "ungültiger Wert für --wait: -5"},
        WrongCall{"required_missing", {"--db", "x.db"}, "--month fehlt; die Option ist Pflicht"},
        WrongCall{"needs", {"--month", "3", "--csv"}, "--csv braucht --list"},
        WrongCall{"excludes",
                  {"--month", "3", "--create-db", "a.db", "--db", "b.db"},
                  "--db schliesst --create-db aus"}),
    testing::CaseName{});

// The error is built by hand, as Program has no option that reads a file. A fault without a German
// text of its own keeps CLI11's wording in brackets.
TEST(GermanUsageError, KeepsTheTextOfAFaultItDoesNotKnow) {
    EXPECT_EQ(usageErrorText(CLI::FileError("vqrlog.toml was not readable (missing?)")),
              "falscher Aufruf (vqrlog.toml was not readable (missing?))");
}

}  // namespace
}  // namespace vqrlog
