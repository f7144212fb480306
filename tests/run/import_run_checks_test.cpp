// The import run's checks before it stores anything: the inputs it refuses, the months it
// refuses twice, and the log folder entries it will not read.

#include <gtest/gtest.h>

#include "run/import_run.h"
// FIFOs, sockets, devices and links into /proc are what a POSIX folder may hold under a log's
// name; the Windows build (under Wine) leaves those cases out.
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "run/import_run_fixture.h"

namespace vqrlog {
namespace {

using testing::BackendKind;

struct Refusal {
    const char* name;
    Input input;
    std::string text;
    std::string_view message;
    friend void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }
};

// Stands for a location of the backend under test that names no database.
const std::string kMissingDatabase = "<missing database>";

class ImportRunRefusal : public ImportRunFixture,
                         public ::testing::WithParamInterface<std::tuple<BackendKind, Refusal>> {
  protected:
    void SetUp() override { start(std::get<0>(GetParam())); }
};

TEST_P(ImportRunRefusal, NamesTheInputAndStoresNothing) {
    const Refusal& refusal = std::get<1>(GetParam());
    writeLog("PA_M_03.LOG", kAccessLine);
    m_view.inputs[refusal.input] =
        refusal.text == kMissingDatabase ? m_backend->missingLocation() : refusal.text;
    EXPECT_EQ(press(), RunOutcome::Refused);
    EXPECT_EQ(m_view.alerts, (std::vector<std::string>{std::string(refusal.message)}));
    EXPECT_EQ(m_view.focused, (std::vector<Input>{refusal.input}));
    EXPECT_TRUE(m_view.offered.empty());
    EXPECT_EQ(rows("proxy_access"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportRunRefusal,
    ::testing::Combine(
        ::testing::ValuesIn(testing::kAllBackends),
        ::testing::Values(
            Refusal{"empty_database", Input::accessdb, "", run_message::invalidDatabase},
            Refusal{"missing_database", Input::accessdb, kMissingDatabase,
                    run_message::invalidDatabase},
            Refusal{"missing_folder", Input::logpath, "/nonexistent/logs",
                    run_message::invalidLogpath},
            Refusal{"month_0", Input::monat, "0", run_message::invalidMonth},
            Refusal{"month_13", Input::monat, "13", run_message::invalidMonth},
            Refusal{"month_empty", Input::monat, "", run_message::invalidMonth},
            Refusal{"month_not_whole", Input::monat, "3.5", run_message::invalidMonth},
            Refusal{"year_1997", Input::jahr, "1997", run_message::invalidYear})),
    [](const auto& row) {
        return testing::backendName(std::get<0>(row.param)) + "_" + std::get<1>(row.param).name;
    });

// Noon on 15 June of `year`, local time.
std::time_t midJune(int year) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = 5;
    local.tm_mday = 15;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

// The years end at 2005 while the clock is before 2006, and at the current year after it.
TEST_P(ImportRunTest, AcceptsTheYearsUpToTheCurrentOneAndNoLater) {
    struct Case {
        int clockYear;
        const char* year;
        bool accepted;
    };
    const Case cases[] = {
        {2004, "1997", false}, {2004, "1998", true},  {2004, "2005", true},
        {2004, "2006", false}, {2026, "2005", true},  {2026, "2026", true},
        {2026, "2027", false}, {2026, "2026x", true}, {2026, "20026", false},
    };
    writeLog("PA_M_03.LOG", kAccessLine);
    int month = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "clock " << c.clockYear << ", year " << c.year);
        m_view.alerts.clear();
        // A month of its own for every accepted case, so that none is refused as imported.
        m_view.inputs[Input::monat] = std::to_string(++month);
        m_view.inputs[Input::jahr] = c.year;
        m_run.setClock([c] { return midJune(c.clockYear); });
        const RunOutcome outcome = press();
        EXPECT_EQ(outcome, c.accepted ? RunOutcome::Imported : RunOutcome::Refused);
        if (!c.accepted) {
            EXPECT_EQ(m_view.alerts,
                      (std::vector<std::string>{std::string(run_message::invalidYear)}));
        }
    }
    EXPECT_EQ(acceptedYearsText(2026), "Erlaubt sind die Jahre 1998 bis 2026.");
}

TEST_P(ImportRunTest, RefusesAFolderWithoutOrdinaryFilesAfterClosingItsText) {
    std::filesystem::create_directory(m_logs / "sub");
    writeLog(".hidden", "x");
    EXPECT_EQ(press(), RunOutcome::Refused);
    EXPECT_EQ(m_view.alerts, (std::vector<std::string>{std::string(run_message::invalidLogpath)}));
    EXPECT_EQ(m_view.inputs[Input::logpath], closedFolder());
}

// A "/" typed by the user closes the folder too, also where the system's separator is "\".
TEST_P(ImportRunTest, KeepsAFolderClosedBySlash) {
    writeLog("PU980331.LOG", "31.03.1998 10:00:00 pc1 1080 meier login\r\n");
    const auto typed = platform::utf8FromPath(m_logs) + "/";
    m_view.inputs[Input::logpath] = typed;
    EXPECT_EQ(press(), RunOutcome::Imported);
    EXPECT_EQ(m_view.inputs[Input::logpath], typed);
    EXPECT_EQ(rows("proxy_user"), 1);
}

TEST_P(ImportRunTest, TakesNamesFromTheCheckedNumbersNotTheRawText) {
    writeLog("PA980301.LOG", kAccessLine);
    m_view.inputs[Input::monat] = " 3x";
    m_view.inputs[Input::jahr] = " 1998x";
    EXPECT_EQ(press(), RunOutcome::Imported);
    EXPECT_EQ(rows("proxy_access"), 1);
}

TEST_P(ImportRunTest, RefusesAMonthAlreadyThereEvenWhenOnlyItsLastDayHasRows) {
    writeLog("PA980331.LOG", "pc1 - - [31/Mar/1998:23:59:59 +0100] \"GET / HTTP/1.0\" 200 1 -\r\n");
    EXPECT_EQ(press(), RunOutcome::Imported);

    testing::RecordingView second;
    second.inputs = m_view.inputs;
    ImportRun again(second, DateOrder::DayMonthYear);
    EXPECT_EQ(again.run(), RunOutcome::Refused);
    EXPECT_EQ(second.alerts, (std::vector<std::string>{std::string(run_message::alreadyImported)}));
    EXPECT_TRUE(second.focused.empty());
    EXPECT_EQ(rows("proxy_access"), 1);
}

#ifndef _WIN32
// A user who may write into the log folder, as the tests (run as root) make one.
constexpr uid_t kNobody = 65534;

// A file with a log line that only its owner, root, may read, in a folder of its own beside
// the log folder `logs` (and the database).
std::filesystem::path privateFileBeside(const std::filesystem::path& logs) {
    const auto folder = logs.parent_path() / "private";
    std::filesystem::create_directory(folder);
    const auto file = folder / "secret.txt";
    std::ofstream(file, std::ios::binary) << kAccessLine;
    std::filesystem::permissions(
        file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return file;
}

// A symbolic link at `at` to `target`, owned by nobody; skips the test when it can't be.
void linkAsNobody(const std::filesystem::path& target, const std::filesystem::path& at) {
    std::filesystem::create_symlink(target, at);
    if (::lchown(at.c_str(), kNobody, kNobody) != 0)
        GTEST_SKIP() << "needs root: " << std::strerror(errno);
}

// Entries that carry a name of the month's logs but are no file the run can read.
struct UnreadableEntry {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    std::string cause;
    friend void PrintTo(const UnreadableEntry& entry, std::ostream* out) { *out << entry.name; }
};

class ImportRunUnreadableLog
    : public ImportRunFixture,
      public ::testing::WithParamInterface<std::tuple<BackendKind, UnreadableEntry>> {
  protected:
    void SetUp() override { start(std::get<0>(GetParam())); }
};

TEST_P(ImportRunUnreadableLog, FailsTheRunNamingTheFileAndStoresNothing) {
    const UnreadableEntry& entry = std::get<1>(GetParam());
    writeLog("PA_M_03.LOG", kAccessLine);
    entry.make(m_logs / "PA980302.LOG");
    if (IsSkipped()) return;

    // A FIFO opened for reading would wait for a writer: the run would never end.
    EXPECT_EQ(press(), RunOutcome::Failed);
    ASSERT_EQ(m_view.alerts.size(), 1u);
    EXPECT_EQ(m_view.alerts[0], "ERROR: Die Logdatei " + m_logs.string() +
                                    "/PA980302.LOG kann nicht gelesen werden: " + entry.cause);
    EXPECT_TRUE(m_view.offered.empty());
    EXPECT_EQ(rows("proxy_access"), 0);
    EXPECT_EQ(rows("proxy_reject"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportRunUnreadableLog,
    ::testing::Combine(
        ::testing::ValuesIn(testing::kAllBackends),
        ::testing::Values(
            // An archive that is not mounted.
            UnreadableEntry{"dangling_link",
                            [](const std::filesystem::path& at) {
                                std::filesystem::create_symlink("/nonexistent/PA980302.LOG", at);
                            },
                            "die symbolische Verknüpfung zeigt auf /nonexistent/PA980302.LOG, das "
                            "es nicht gibt"},
            UnreadableEntry{
                "fifo",
                [](const std::filesystem::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
                "es ist eine benannte Pipe (FIFO), keine Datei"},
            UnreadableEntry{
                "socket",
                [](const std::filesystem::path& at) {
                    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                    sockaddr_un address{};
                    address.sun_family = AF_UNIX;
                    ASSERT_LT(at.string().size(), sizeof address.sun_path);
                    std::strcpy(address.sun_path, at.c_str());
                    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
                    ::close(fd);
                },
                "es ist ein Socket, keine Datei"},
            UnreadableEntry{"device",
                            [](const std::filesystem::path& at) {
                                std::filesystem::create_symlink("/dev/null", at);
                            },
                            "es ist ein Gerät, keine Datei"},
            // Whoever may write into the folder must not have the importer read what only the
            // importer's user may (/proc/self/environ, a root-only file).
            UnreadableEntry{"link_of_another_user",
                            [](const std::filesystem::path& at) {
                                linkAsNobody(privateFileBeside(at.parent_path()), at);
                            },
                            "die symbolische Verknüpfung gehört weder root noch dem Eigentümer "
                            "ihres Ordners; ihr wird nicht gefolgt"},
            // The folder's owner may link to his own files, never to what he couldn't read.
            UnreadableEntry{"owners_link_to_what_he_may_not_read",
                            [](const std::filesystem::path& at) {
                                const auto target = privateFileBeside(at.parent_path());
                                if (::chown(at.parent_path().c_str(), kNobody, kNobody) != 0)
                                    GTEST_SKIP() << "needs root: " << std::strerror(errno);
                                linkAsNobody(target, at);
                            },
                            "der Eigentümer des Logordners dürfte sie nicht lesen"})),
    [](const auto& row) {
        return testing::backendName(std::get<0>(row.param)) + "_" + std::get<1>(row.param).name;
    });
#endif

TEST_P(ImportRunTest, AFolderOrHiddenFileNamedLikeALogCountsAsAbsent) {
    writeLog("PA_M_03.LOG", kAccessLine);
    std::filesystem::create_directory(m_logs / "PA980302.LOG");
    writeLog(".PA980303.LOG", "");
#ifndef _WIN32
    std::filesystem::create_symlink("/nonexistent/x", m_logs / ".PA980304.LOG");
#endif
    EXPECT_EQ(press(), RunOutcome::Imported);
    EXPECT_EQ(rows("proxy_access"), 1);
}

#ifndef _WIN32
TEST_P(ImportRunTest, FollowsALinkOfTheFoldersOwnerToAFileHeMayRead) {
    const auto target = m_dir.write("shared/access.txt", kAccessLine);  // readable by all
    std::filesystem::create_symlink(target, m_logs / "PA980302.LOG");
    if (::chown(m_logs.c_str(), kNobody, kNobody) != 0 ||
        ::lchown((m_logs / "PA980302.LOG").c_str(), kNobody, kNobody) != 0)
        GTEST_SKIP() << "needs root";

    EXPECT_EQ(press(), RunOutcome::Imported) << ::testing::PrintToString(m_view.alerts);
    EXPECT_EQ(rows("proxy_access"), 1);
}

// The database linked under a log's name would have the import read its own output until
// the disk is full.
TEST_P(ImportRunTest, NeverReadsTheDatabaseOrItsFolderUnderALogsName) {
    if (GetParam() != BackendKind::SQLite) GTEST_SKIP() << "a PostgreSQL database is no file";
    const std::filesystem::path database(m_location);
    ASSERT_EQ(database.parent_path(), m_dir.path());
    const struct {
        std::filesystem::path target;
        std::string cause;
    } cases[] = {
        {database,
         "es ist die Datenbank, in die importiert wird, oder eine Datei, die zu ihr "
         "gehört"},
        {m_dir.write("notes.txt", kAccessLine),  // beside the database
         "die symbolische Verknüpfung führt in den Ordner der Datenbank"},
    };
    writeLog("PA_M_03.LOG", kAccessLine);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        std::filesystem::remove(m_logs / "PA980302.LOG");
        std::filesystem::create_symlink(c.target, m_logs / "PA980302.LOG");
        m_view.alerts.clear();

        EXPECT_EQ(press(), RunOutcome::Failed);
        EXPECT_EQ(m_view.alerts, (std::vector<std::string>{"ERROR: Die Logdatei " + closedFolder() +
                                                           "PA980302.LOG kann nicht gelesen "
                                                           "werden: " +
                                                           c.cause}));
        EXPECT_EQ(rows("proxy_access"), 0);
    }
}
#endif

// Windows' file systems hold no two names that differ in case only.
#ifndef _WIN32
TEST_P(ImportRunTest, NamesThatDifferOnlyInCaseFailTheRunBeforeAnythingIsStored) {
    writeLog("PA_M_03.LOG", kAccessLine);  // offered first: would be stored first
    writeLog("PA980301.LOG", kAccessLine);
    writeLog("pa980301.log", kAccessLine);
    writeLog("Pa980301.Log", kAccessLine);

    EXPECT_EQ(press(), RunOutcome::Failed);
    const auto folder = closedFolder();
    EXPECT_EQ(m_view.alerts,
              (std::vector<std::string>{"ERROR: Mehrere Dateien passen auf "
                                        "PA980301.LOG: " +
                                        folder + "PA980301.LOG, " + folder + "Pa980301.Log, " +
                                        folder + "pa980301.log"}));
    EXPECT_TRUE(m_view.offered.empty());
    EXPECT_EQ(rows("proxy_access"), 0);
}
#endif

// Why a database was refused: the main text stays exactly as it is, the cause comes with it.
TEST_P(ImportRunTest, ARefusedDatabaseComesWithItsCause) {
    struct Case {
        std::string location;
        std::string cause;  // a part of the detail that tells this cause from the others
    };
    std::vector<Case> cases;
    if (GetParam() == BackendKind::SQLite) {
        const auto junk = m_dir.write("junk.db", std::string(4096, 'x'));
        const auto empty = m_dir / "no_tables.db";
        testing::executeSql(testing::createTestDatabase(m_dir, "no_tables.db"),
                            "DROP TABLE proxy_user; DROP TABLE proxy_error");
        cases = {{"", "Es ist keine Datenbankdatei angegeben"},
                 {m_backend->missingLocation(), "/nonexistent/x.db: Diese Datei gibt es nicht"},
                 {m_logs.string(), "Das ist ein Ordner"},
                 {junk.string(), "Das ist keine SQLite-Datenbank: file is not a database"},
                 {empty.string(), "Es fehlen die Tabellen proxy_user, proxy_error"}};
    } else {
        m_backend->exec("DROP TABLE proxy_connection");
        cases = {{m_backend->missingLocation(), "vqrlog_no_such_database\" does not exist"},
                 {"postgresql://vqrlog@127.0.0.1:1/vqrlog", "Keine Verbindung zur Datenbank"},
                 {m_location, "Es fehlen die Tabellen proxy_connection"},
                 {"postgresql://u:p@ss/w0rd@127.0.0.1:1/db", "nicht sicher abzugrenzen"}};
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        testing::RecordingView view;
        view.inputs = m_view.inputs;
        view.inputs[Input::accessdb] = c.location;
        ImportRun run(view, DateOrder::DayMonthYear);
        EXPECT_EQ(run.run(), RunOutcome::Refused);
        EXPECT_EQ(view.alerts,
                  (std::vector<std::string>{std::string(run_message::invalidDatabase)}));
        ASSERT_EQ(view.details.size(), 1u);
        EXPECT_NE(view.details[0].find(c.cause), std::string::npos) << view.details[0];
        for (const char* secret : {"p@ss", "ss/w0rd", "***ostgres"})
            EXPECT_EQ(view.details[0].find(secret), std::string::npos) << view.details[0];
    }
}

}  // namespace
}  // namespace vqrlog
