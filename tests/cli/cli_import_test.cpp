// vqrlog-import as a process: real files in, exit status, output and the rows stored out.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/start_up.h"
#include "base/datetime.h"
#include "cli/process.h"
#include "run/import_run.h"
#include "support/test_support.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vqrlog {
namespace {

using testing::Finished;
using testing::runImport;
using testing::RunIn;

constexpr std::array<const char*, 5> kTables = {"proxy_access", "proxy_user", "proxy_connection",
                                                "proxy_error", "proxy_reject"};

std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class CliImport : public ::testing::Test {
  protected:
    CliImport() : m_db(testing::createTestDatabase(m_dir, "logs.db")) {
        m_logs = (m_dir / "logs").string();
        m_empty = (m_dir / "empty").string();
        std::filesystem::create_directory(m_empty);
        // March 1998, all four kinds: the access log's third line has a month name the
        // import does not know, the error log's second line fits no layout.
        const std::string access =
            "pc1 - meier [01/Mar/1998:10:00:00 +0100] \"GET http://x/ HTTP/1.0\" 200 10 Cached\r\n";
        m_dir.write("logs/PA_M_03.LOG",
                    access + access +
                        "pc1 - - [01/mar/1998:10:00:00 +0100] \"GET / HTTP/1.0\" 200 1 -\r\n");
        m_dir.write("logs/pa980315.log", access);
        m_dir.write("logs/PU980331.LOG", "31.03.1998 10:00:00 pc1 1080 meier login\r\n");
        m_dir.write("logs/PE980301.LOG", "01.03.1998 10:00:00 Fehler\r\nkaputt\r\n");
        m_dir.write("logs/PC_M_03.LOG",
                    "01.03.1998 10:00:00 SOCKS5  -  1080 01.03.1998 09:59:00 01.03.1998 "
                    "10:00:00 c s 1 2 3\n");
    }

    std::vector<std::string> monthArgs(const std::string& db) const {
        return {"--db", db, "--logs", m_logs, "--month", "03", "--year", "1998"};
    }
    Finished run(const std::vector<std::string>& args, const std::string& lcAll = "de_CH.UTF-8",
                 bool errToTerminal = false) const {
        RunIn in;
        in.workDir = m_dir.path();
        in.lcAll = lcAll;
        in.errToTerminal = errToTerminal;
        return runImport(args, in);
    }
    Finished runOnTerminal(const std::vector<std::string>& args) const {
        return run(args, "de_CH.UTF-8", true);
    }
    std::vector<std::int64_t> rowsPerTable(const std::string& db) const {
        std::vector<std::int64_t> rows;
        for (const char* table : kTables) rows.push_back(testing::countRows(db, table));
        return rows;
    }
    std::string unknownMonthWarning() const {
        return "Warnung: " + m_logs + "/PA_M_03.LOG, Zeile 3: Unbekannter Monat ...\n";
    }

    testing::TempDir m_dir;  // also the program's working folder
    std::string m_db;
    std::string m_logs;
    std::string m_empty;
};

const std::vector<std::int64_t> kSampleRows = {4, 1, 1, 1, 1};  // in the order of kTables

TEST_F(CliImport, ImportsTheMonthAndSummarisesIt) {
    const auto result = run(monthArgs(m_db));

    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string expectedStart = finishedMessage(1) +
                                      "\n"
                                      "Gelesene Dateien: 5\n"
                                      "Zeilen: PA 4, PU 1, PC 1, PE 1\n"
                                      "Abgewiesene Zeilen: 1\n"
                                      "Dauer: ";
    EXPECT_EQ(result.out.substr(0, expectedStart.size()), expectedStart);
    EXPECT_NE(result.out.find(" Zeilen/s\n"), std::string::npos) << result.out;
    // Not a terminal: no progress line, only the warning about the unknown month.
    EXPECT_EQ(result.err, unknownMonthWarning());
    EXPECT_EQ(rowsPerTable(m_db), kSampleRows);
    EXPECT_EQ(testing::queryRows(m_db, "SELECT datetime FROM proxy_access ORDER BY rowid"),
              (std::vector<std::string>{"1998-03-01 10:00:00", "1998-03-01 10:00:00",
                                        "1899-12-30 00:00:00", "1998-03-01 10:00:00"}));
}

TEST_F(CliImport, RefusesAMonthImportedBeforeAndChangesNothing) {
    const auto first =
        run({"--quiet", "--db", m_db, "--logs", m_logs, "--month", "3", "--year", "1998"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // Quiet: nothing that went well, the warning on standard error.
    EXPECT_EQ(first.out, "");
    EXPECT_EQ(first.err, unknownMonthWarning());
    const auto before = contentOf(m_db);

    const auto again = run(monthArgs(m_db));

    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err, std::string(run_message::alreadyImported) + "\n");
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(rowsPerTable(m_db), kSampleRows);
    EXPECT_EQ(contentOf(m_db), before);
}

struct Refusal {
    const char* name;
    std::vector<std::string> args;  // "@db", "@logs", "@empty", "@missing" stand for paths
    std::string_view message;
    std::string cause = {};  // the second line, when the message has one
    // Test names in CTest stay the same from build to build.
    friend void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }
};

class CliRefusal : public CliImport, public ::testing::WithParamInterface<Refusal> {};

TEST_P(CliRefusal, NamesTheFirstFaultyInputAndStoresNothing) {
    std::vector<std::string> args = GetParam().args;
    for (auto& arg : args) {
        if (arg == "@db") arg = m_db;
        if (arg == "@logs") arg = m_logs;
        if (arg == "@empty") arg = m_empty;
        if (arg == "@missing") arg = (m_dir / "missing.db").string();
    }
    const auto result = run(args);

    EXPECT_EQ(result.exitCode, 1);
    std::string cause = GetParam().cause;
    if (const auto at = cause.find("@missing"); at != std::string::npos)
        cause.replace(at, 8, (m_dir / "missing.db").string());
    if (cause == "@years")
        cause = acceptedYearsText(lastAcceptedYear(localDateTime(std::time(nullptr)).year));
    EXPECT_EQ(result.err,
              std::string(GetParam().message) + "\n" + (cause.empty() ? "" : cause + "\n"));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(rowsPerTable(m_db), std::vector<std::int64_t>(kTables.size(), 0));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "missing.db"));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, CliRefusal,
    ::testing::Values(
        Refusal{"MissingDatabase",
                {"--db", "@missing", "--logs", "@logs", "--month", "03", "--year", "1998"},
                run_message::invalidDatabase,
                "@missing: Diese Datei gibt es nicht"},
        Refusal{"FolderWithoutFiles",
                {"--db", "@db", "--logs", "@empty", "--month", "03", "--year", "1998"},
                run_message::invalidLogpath},
        Refusal{"Month13",
                {"--db", "@db", "--logs", "@logs", "--month", "13", "--year", "1998"},
                run_message::invalidMonth},
        Refusal{"Year1997",
                {"--db", "@db", "--logs", "@logs", "--month", "03", "--year", "1997"},
                run_message::invalidYear,
                "@years"},
        Refusal{"AllWrongTheDatabaseComesFirst",
                {"--db", "@missing", "--logs", "@empty", "--month", "13", "--year", "1997"},
                run_message::invalidDatabase,
                "@missing: Diese Datei gibt es nicht"},
        Refusal{"YearAfterTheCurrentOne",
                {"--db", "@db", "--logs", "@logs", "--month", "03", "--year", "9999"},
                run_message::invalidYear,
                "@years"}),
    testing::CaseName{});

// The last year accepted is the current one, but never before 2005; month and year left out
// are the previous month's.
TEST_F(CliImport, AcceptsTheYearsUpToTheClocksOne) {
    struct Case {
        const char* clock;
        std::vector<std::string> period;  // --month and --year, or none for the default
        int exitCode;
        std::string err;
    };
    m_dir.write("logs/PA_M_11.LOG",
                "pc1 - meier [02/Nov/2026:10:00:00 +0100] \"GET http://x/ HTTP/1.0\" 200 10 -\r\n");
    const std::string refused = std::string(run_message::invalidYear) + "\n";
    const Case cases[] = {
        {"2026-12-16 10:00:00", {}, 0, ""},
        {"2026-12-16 10:00:00",
         {"--month", "1", "--year", "2027"},
         1,
         refused + "Erlaubt sind die Jahre 1998 bis 2026.\n"},
        {"2004-06-01 10:00:00",
         {"--month", "1", "--year", "2006"},
         1,
         refused + "Erlaubt sind die Jahre 1998 bis 2005.\n"},
        {"2004-06-01 10:00:00", {"--month", "3", "--year", "2005"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clock);
        std::vector<std::string> args = {"--quiet", "--db", m_db, "--logs", m_logs};
        args.insert(args.end(), c.period.begin(), c.period.end());
        testing::RunIn in;
        in.workDir = m_dir.path();
        in.fakeTime = c.clock;
        const auto result = testing::runImport(args, in);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        if (c.exitCode != 0) {
            EXPECT_EQ(result.err, c.err);
        }
    }
    // November 2026's line from the default period, March's monthly log (three lines) as 2005.
    EXPECT_EQ(testing::countRows(m_db, "proxy_access"), 4);
}

TEST_F(CliImport, SettingsFileSuppliesDatabaseAndFolderLeftOut) {
    m_dir.write("vqrlog.ini", "[VQRLOG]\r\nAccessDB=" + m_db + "\r\nLogpath=" + m_logs + "\r\n");

    // An option given wins over the file.
    const auto withOption = run({"--logs", m_empty, "--month", "03", "--year", "1998"});
    EXPECT_EQ(withOption.exitCode, 1);
    EXPECT_EQ(withOption.err, std::string(run_message::invalidLogpath) + "\n");

    const auto fromFile = run({"--month", "03", "--year", "1998"});
    EXPECT_EQ(fromFile.exitCode, 0) << fromFile.err;
    EXPECT_EQ(rowsPerTable(m_db), kSampleRows);
}

// A scheduled run starts in "/", far from its settings file.
TEST_F(CliImport, TakesRelativePathsInASettingsFileAsBesideIt) {
    m_dir.write("etc/vqrlog.ini", "[VQRLOG]\nAccessDB=../logs.db\nLogpath=../logs\n");
    RunIn elsewhere;
    elsewhere.workDir = m_empty;
    const auto result = runImport(
        {"--config", (m_dir / "etc/vqrlog.ini").string(), "--month", "03", "--year", "1998"},
        elsewhere);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(rowsPerTable(m_db), kSampleRows);
}

#ifndef _WIN32
// Whatever a user left as ./vqrlog.ini is refused at once: a FIFO would be waited for without
// end, a link to /dev/zero read until memory runs out.
TEST_F(CliImport, RefusesASettingsFileThatIsNoRegularFile) {
    const auto refusal = [](const std::string& name) {
        return "ERROR: Die Einstellungsdatei " + name +
               " ist keine gewöhnliche Datei (sondern ein Ordner, eine benannte Pipe oder ein "
               "Gerät); sie wird nicht gelesen.\n";
    };
    const auto file = m_dir / "vqrlog.ini";
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    const auto list = run({"--list"});
    EXPECT_EQ(list.exitCode, 1);
    EXPECT_EQ(list.err, refusal("./vqrlog.ini"));
    const auto named = run({"--config", file.string(), "--list"});
    EXPECT_EQ(named.exitCode, 1);
    EXPECT_EQ(named.err, refusal(file.string()));

    std::filesystem::remove(file);
    std::filesystem::create_symlink("/dev/zero", file);
    const auto import = run({"--month", "03", "--year", "1998"});
    EXPECT_EQ(import.exitCode, 1);
    EXPECT_EQ(import.err, refusal("./vqrlog.ini"));
}
#endif

TEST_F(CliImport, RegionalDateCheckComesFirstAndFailsWhereDatesAreReadMonthFirst) {
    const auto result = run(monthArgs(m_db), "C");

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, fmt::format("{}\n{}\n", kRegionalCheckTitle, kRegionalCheckMessage));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(rowsPerTable(m_db), std::vector<std::int64_t>(kTables.size(), 0));
}

TEST_F(CliImport, ShowsProgressOnlyOnATerminalAndNotWhenQuiet) {
    const auto quiet = runOnTerminal(
        {"--quiet", "--db", m_db, "--logs", m_logs, "--month", "03", "--year", "1998"});
    ASSERT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err.find('\x1b'), std::string::npos) << quiet.err;
    EXPECT_NE(quiet.err.find("Zeile 3: Unbekannter Monat"), std::string::npos) << quiet.err;

    const auto other = testing::createTestDatabase(m_dir, "other.db");
    const auto shown = runOnTerminal(monthArgs(other));
    ASSERT_EQ(shown.exitCode, 0);
    // Drawn at once for the first of the 128 names offered, redrawn in place, and cleared
    // at the end so that nothing of it stays on the screen.
    EXPECT_NE(shown.err.find("\r\x1b[K[--------------------]   1/128  Dateien 0  PA 0  PU 0  "
                             "PC 0  PE 0  0 Zeilen/s  PA_M_03.LOG"),
              std::string::npos)
        << shown.err;
    EXPECT_TRUE(shown.err.ends_with("\r\x1b[K")) << shown.err;
    EXPECT_NE(shown.err.find("Zeile 3: Unbekannter Monat"), std::string::npos);
    EXPECT_EQ(shown.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(rowsPerTable(other), kSampleRows);
}

TEST_F(CliImport, CreateDbMakesAnEmptyDatabaseWithTheTables) {
    const auto result = run({"--create-db", "new.db"});  // relative to the working folder

    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Die Datenbank wurde angelegt.\n");
    const auto quiet = run({"--quiet", "--create-db", "quiet.db"});
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.out + quiet.err, "");
    EXPECT_EQ(rowsPerTable((m_dir / "new.db").string()),
              std::vector<std::int64_t>(kTables.size(), 0));
    EXPECT_EQ(run(monthArgs((m_dir / "new.db").string())).exitCode, 0);
}

TEST_F(CliImport, CreateDbNeverTouchesAnExistingFile) {
    const auto existing = m_dir.write("existing.db", "not a database, but someone's file");
    const auto result = run({"--create-db", existing.string()});

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.starts_with("ERROR: Die Datenbank wurde nicht angelegt")) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(contentOf(existing), "not a database, but someone's file");
}

// Every command of both programs, given a server's location in each form it may take.
TEST_F(CliImport, NeverShowsAnyPartOfTheServerPassword) {
    struct Case {
        std::string uri;
        std::vector<std::string> parts;  // of the password, none of which may show
        std::string shown;               // how the message shows the location
    };
    // Nothing listens on port 1: the creation fails and its message names the server.
    const std::vector<Case> cases = {
        {"postgresql://vqrlog:Geheim-4711@127.0.0.1:1/vqrlog", {"Geheim-4711"}, "vqrlog:***@"},
        {"postgresql://u:Xy@Zk/Qw9@127.0.0.1:1/db",
         {"Xy", "Zk", "Qw9"},
         "postgresql://u:***@127.0.0.1:1/db"},
        {"postgresql://u:p@ss/w0rd@127.0.0.1:1/db",
         {"p@", "ss/w0rd", "***ostgres"},
         "postgresql://u:***@127.0.0.1:1/db"},
        {" postgresql://vqrlog:Geheim-4711@127.0.0.1:1/db ",
         {"Geheim-4711"},
         "postgresql://vqrlog:***@127.0.0.1:1/db:"},
        {"PostgreSQL://vqrlog:Geheim-4711@127.0.0.1:1/db",
         {"Geheim-4711"},
         "postgresql://vqrlog:***@127.0.0.1:1/db:"},
        {"postgres://vqrlog@127.0.0.1:1/db?sslpassword=Geheim-4711",
         {"Geheim-4711"},
         "postgres://vqrlog@127.0.0.1:1/db?sslpassword=***:"},
        {"host=127.0.0.1 port=1 user=vqrlog password=Geheim-4711",
         {"Geheim-4711"},
         "host=127.0.0.1 port=1 user=vqrlog password=***:"},
        {"host=127.0.0.1 port=1 sslpassword='Geheim 4711' password=Geheim\\ 4711",
         {"Geheim"},
         "host=127.0.0.1 port=1 sslpassword=*** password=***:"},
        {"host=127.0.0.1 port=1 password=Geheim 4711", {"Geheim"}, "password=***:"}};
    const std::string out = (m_dir / "pages").string();
    for (const auto& c : cases) {
        for (const auto& args : {std::vector<std::string>{"--create-db", c.uri},
                                 std::vector<std::string>{"--db", c.uri, "--logs", m_logs,
                                                          "--month", "3", "--year", "1998"},
                                 std::vector<std::string>{"--list", "--db", c.uri},
                                 std::vector<std::string>{"--remove", "--yes", "--month", "3",
                                                          "--year", "1998", "--db", c.uri},
                                 std::vector<std::string>{"report", "--db", c.uri, "--month", "3",
                                                          "--year", "1998", "--out-dir", out}}) {
            SCOPED_TRACE(args[0] + " " + c.uri);
            testing::RunIn in;
            in.workDir = m_dir.path();
            auto given = args;
            if (given[0] == "report") {
                in.program = VQRLOG_REPORT_EXE;
                given.erase(given.begin());
            }
            const auto result = testing::runImport(given, in);
            EXPECT_EQ(result.exitCode, 1);
            for (const auto& part : c.parts) {
                EXPECT_EQ(result.out.find(part), std::string::npos) << result.out;
                EXPECT_EQ(result.err.find(part), std::string::npos) << result.err;
            }
            EXPECT_NE(result.err.find(c.shown), std::string::npos) << result.err;
        }
    }
}

TEST_F(CliImport, AClosedStandardOutputDoesNotChangeTheOutcome) {
    RunIn in;
    in.workDir = m_dir.path();
    in.outClosed = true;  // vqrlog-import ... | head -0
    const auto result = runImport(monthArgs(m_db), in);

    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("Warnung: Die Standardausgabe konnte nicht geschrieben werden: "),
              std::string::npos)
        << result.err;
    EXPECT_EQ(rowsPerTable(m_db), kSampleRows);
}

TEST_F(CliImport, WaitsForAHeldDatabaseAsLongAsWaitAllows) {
    testing::SqliteLockHolder otherProgram(m_db);
    const auto before = std::chrono::steady_clock::now();
    auto args = monthArgs(m_db);
    args.insert(args.end(), {"--wait", "1"});
    const auto result = run(args);

    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, std::string(run_message::waitingForDatabase) +
                              "\nERROR: Die Datenbank war länger als 1 s von einem anderen "
                              "Programm belegt; der Import wurde abgebrochen, von diesem Monat "
                              "wurde nichts gespeichert.\n");
    EXPECT_EQ(result.out, "");
    otherProgram.release();
    EXPECT_EQ(rowsPerTable(m_db), std::vector<std::int64_t>(kTables.size(), 0));
}

TEST_F(CliImport, ATermSignalEndsTheWaitAtOnce) {
    testing::SqliteLockHolder otherProgram(m_db);
    RunIn in;
    in.workDir = m_dir.path();
    in.terminateOnErr = std::string(run_message::waitingForDatabase);
    const auto result = runImport(monthArgs(m_db), in);  // no --wait: as long as it takes

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, std::string(run_message::waitingForDatabase) +
                              "\n\nDer Import wurde abgebrochen; von diesem Monat wurde nichts "
                              "gespeichert.\n");
    otherProgram.release();
    EXPECT_EQ(rowsPerTable(m_db), std::vector<std::int64_t>(kTables.size(), 0));
}

struct UsageError {
    const char* name;
    std::vector<std::string> args;
    friend void PrintTo(const UsageError& e, std::ostream* os) { *os << e.name; }
};

class CliUsageError : public CliImport, public ::testing::WithParamInterface<UsageError> {};

TEST_P(CliUsageError, ExitsWith2AndDoesNothing) {
    const auto before = contentOf(m_db);
    const auto result = run(GetParam().args);

    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err, "");
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(std::filesystem::exists(m_dir / "new.db"));
    EXPECT_EQ(contentOf(m_db), before);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, CliUsageError,
    ::testing::Values(UsageError{"UnknownOption", {"--frobnicate"}},
                      UsageError{"ValueMissing", {"--db", "logs.db", "--month"}},
                      UsageError{"StrayArgument", {"logs.db"}},
                      UsageError{"CreateDbWithImportOptions",
                                 {"--create-db", "new.db", "--db", "logs.db"}}),
    testing::CaseName{});

}  // namespace
}  // namespace vqrlog
