#include "run/import_run.h"

#include <gtest/gtest.h>
// FIFOs, sockets, devices and links into /proc are what a POSIX folder may hold under a log's
// name; the Windows build (under Wine) leaves those cases out.
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <array>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>
#include <tuple>

#include "platform/paths.h"
#include "run/recording_view.h"
#include "support/test_backend.h"
#include "support/test_support.h"

namespace vqrlog {

// For failure messages; ADL finds it only outside the unnamed namespace.
static void PrintTo(RunOutcome outcome, std::ostream* out) {
    constexpr const char* kNames[] = {"Refused", "Imported", "Failed", "Cancelled"};
    *out << kNames[static_cast<int>(outcome)];
}

namespace {

using testing::BackendKind;

const std::string kAccessLine =
    "pc1 - meier [01/Mar/1998:10:00:00 +0100] \"GET http://x/ HTTP/1.0\" 200 10 Cached\r\n";

// The run reads the database's location from the accessdb input, as a user would type it.
class ImportRunFixture : public ::testing::Test {
  protected:
    void start(BackendKind kind) {
        m_backend = testing::makeTestBackend(kind, m_dir);
        if (!m_backend) return;  // no server: skipped, or failed under CI
        m_location = m_backend->createDatabase();
        m_logs = m_dir.path() / "logs";
        std::filesystem::create_directory(m_logs);
        m_view.inputs = {{Input::accessdb, " " + m_location + " "},
                         {Input::logpath, " " + m_logs.string() + " "},
                         {Input::monat, "03"},
                         {Input::jahr, "1998"}};
    }
    void writeLog(const std::string& name, const std::string& content) {
        m_dir.write("logs/" + name, content);
    }
    RunOutcome press() { return m_run.run(); }
    // The log folder as the run writes it back: closed by the system's separator.
    std::string closedFolder() const {
        return platform::utf8FromPath(m_logs) + platform::folderSeparator();
    }
    std::int64_t rows(const std::string& table) { return m_backend->countRows(table); }

    testing::TempDir m_dir;
    std::unique_ptr<testing::TestBackend> m_backend;
    std::string m_location;
    std::filesystem::path m_logs;
    testing::RecordingView m_view;
    // Declared last: its connection closes before the backend drops the test's schema.
    ImportRun m_run{m_view, DateOrder::DayMonthYear};
};

class ImportRunTest : public ImportRunFixture, public ::testing::WithParamInterface<BackendKind> {
  protected:
    void SetUp() override { start(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Backends, ImportRunTest, ::testing::ValuesIn(testing::kAllBackends),
                         [](const auto& row) { return testing::backendName(row.param); });

TEST_P(ImportRunTest, ImportsEveryLogOfTheMonthAsOneRun) {
    writeLog("PA_M_03.LOG", kAccessLine + kAccessLine);
    writeLog("pa980315.log", kAccessLine);   // copied from the proxy's machine in lower case
    writeLog(".PA980316.LOG", kAccessLine);  // hidden: never imported
    writeLog("PU980331.LOG", "31.03.1998 10:00:00 pc1 1080 meier login\r\n");
    writeLog("PE980301.LOG", "01.03.1998 10:00:00 Fehler\r\nkaputt\r\n");
    writeLog(
        "PC_M_03.LOG",
        "01.03.1998 10:00:00 SOCKS5  -  1080 01.03.1998 09:59:00 01.03.1998 10:00:00 c s 1 2 3\n");
    writeLog("PA980401.LOG", kAccessLine);  // another month

    EXPECT_EQ(press(), RunOutcome::Imported);
    const auto folder = closedFolder();
    EXPECT_EQ(m_view.inputs[Input::logpath], folder);
    EXPECT_EQ(rows("proxy_access"), 3);
    EXPECT_EQ(rows("proxy_user"), 1);
    EXPECT_EQ(rows("proxy_error"), 1);
    EXPECT_EQ(rows("proxy_connection"), 1);
    EXPECT_EQ(m_backend->query("SELECT file, line, kind, text FROM proxy_reject"),
              (std::vector<std::string>{folder + "PE980301.LOG|2|PE|kaputt"}));
    const auto& c = m_run.counters();
    EXPECT_EQ(c[LogKind::PA], 3);
    EXPECT_EQ(c.geleseneDateien, 5);
    EXPECT_EQ(c.rejected, 1);

    ASSERT_EQ(m_view.offered.size(), 128u) << ::testing::PrintToString(m_view.alerts);
    EXPECT_EQ(m_view.offered[0], folder + "PA_M_03.LOG");
    EXPECT_EQ(m_view.offered[4], folder + "PA980331.LOG");
    EXPECT_EQ(m_view.offered.back(), folder + "PC980301.LOG");
    EXPECT_NE(std::find(m_view.offered.begin(), m_view.offered.end(), folder + "pa980315.log"),
              m_view.offered.end());
    EXPECT_EQ(m_view.alerts, (std::vector<std::string>{finishedMessage(1)}));
    EXPECT_EQ(m_view.ended, (std::vector<bool>{true}));
}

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
            Refusal{"year_1997", Input::jahr, "1997", run_message::invalidYear},
            Refusal{"year_2006", Input::jahr, "2006", run_message::invalidYear})),
    [](const auto& row) {
        return testing::backendName(std::get<0>(row.param)) + "_" + std::get<1>(row.param).name;
    });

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

TEST_P(ImportRunTest, AFailureInTheMiddleRollsTheWholeMonthBack) {
    writeLog("PA_M_03.LOG", kAccessLine);  // imported first
    writeLog("PE_M_03.LOG", "01.03.1998 10:00:00 Fehler\r\n");
    // The table is there, so the database is accepted; its rows can't be stored.
    m_backend->exec("DROP TABLE proxy_error");
    m_backend->exec("CREATE TABLE proxy_error (datetime TEXT)");

    EXPECT_EQ(press(), RunOutcome::Failed);
    EXPECT_EQ(rows("proxy_access"), 0);
    EXPECT_EQ(m_run.counters()[LogKind::PA], 0);
    ASSERT_EQ(m_view.alerts.size(), 1u);
    // Said in German, naming the file, with the engine's own words after it.
    EXPECT_TRUE(m_view.alerts[0].starts_with(
        "ERROR: Der Import ist fehlgeschlagen; von diesem Monat wurde nichts gespeichert.\n\n"
        "Die Datenbank meldet beim Import von " +
        closedFolder() + "PE_M_03.LOG einen Fehler: "))
        << m_view.alerts[0];
    EXPECT_NE(m_view.alerts[0].find("error"), std::string::npos) << m_view.alerts[0];
    EXPECT_EQ(m_view.ended, (std::vector<bool>{false}));
    EXPECT_EQ(m_view.focused, (std::vector<Input>{Input::accessdb}));

    // Mended, the same month can be imported.
    m_backend->exec("DROP TABLE proxy_error");
    m_backend->exec("CREATE TABLE proxy_error (datetime TEXT, error TEXT)");
    EXPECT_EQ(press(), RunOutcome::Imported);
    EXPECT_EQ(rows("proxy_access"), 1);
    EXPECT_EQ(rows("proxy_error"), 1);
}

// A failure after the checks names the input it is about, so that the user can mend it.
struct LateFailure {
    const char* name;
    bool afterImportStarted;  // the failure comes while importing, not from the guard
    Input input;
    friend void PrintTo(const LateFailure& failure, std::ostream* out) { *out << failure.name; }
};

class ImportRunLateFailure
    : public ImportRunFixture,
      public ::testing::WithParamInterface<std::tuple<BackendKind, LateFailure>> {
  protected:
    void SetUp() override { start(std::get<0>(GetParam())); }
};

TEST_P(ImportRunLateFailure, SelectsTheInputItIsAbout) {
    const LateFailure& failure = std::get<1>(GetParam());
    writeLog("PA_M_03.LOG", kAccessLine);  // imported first
    const std::string name = failure.name;
    // A missing table refuses the database when it is opened; these tables are there but
    // lack a column, so that the failure comes later.
    if (name == "guard_without_its_column") {
        m_backend->exec("DROP TABLE proxy_access");
        m_backend->exec("CREATE TABLE proxy_access (host TEXT)");
    } else if (name == "table_refusing_rows_part_way") {
        writeLog("PE_M_03.LOG", "01.03.1998 10:00:00 Fehler\r\n");
        m_backend->exec("DROP TABLE proxy_error");
        m_backend->exec("CREATE TABLE proxy_error (datetime TEXT)");
    } else {
        // A log file that is there but fails to read: reading its first bytes is an I/O error.
        std::filesystem::create_symlink("/proc/self/mem", m_logs / "PU_M_03.LOG");
    }

    EXPECT_EQ(press(), RunOutcome::Failed);
    ASSERT_EQ(m_view.alerts.size(), 1u);
    EXPECT_TRUE(m_view.alerts[0].starts_with("ERROR: ")) << m_view.alerts[0];
    EXPECT_EQ(m_view.focused, (std::vector<Input>{failure.input}));
    EXPECT_EQ(m_view.ended, failure.afterImportStarted ? std::vector<bool>{false}
                                                       : std::vector<bool>{});
    EXPECT_EQ(m_run.counters()[LogKind::PA], 0);
    if (name == "unreadable_log_file") {
        EXPECT_NE(m_view.alerts[0].find("PU_M_03.LOG"), std::string::npos) << m_view.alerts[0];
        EXPECT_EQ(rows("proxy_access"), 0);
    }
}

const LateFailure kLateFailures[] = {
    {"guard_without_its_column", false, Input::accessdb},
    {"table_refusing_rows_part_way", true, Input::accessdb},
#ifndef _WIN32  // a link into /proc
    {"unreadable_log_file", true, Input::logpath},
#endif
};

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportRunLateFailure,
    ::testing::Combine(::testing::ValuesIn(testing::kAllBackends),
                       ::testing::ValuesIn(kLateFailures)),
    [](const auto& row) {
        return testing::backendName(std::get<0>(row.param)) + "_" + std::get<1>(row.param).name;
    });

#ifndef _WIN32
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
            UnreadableEntry{"fifo",
                            [](const std::filesystem::path& at) {
                                ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
                            },
                            "es ist eine benannte Pipe (FIFO), keine Datei"},
            UnreadableEntry{"socket",
                            [](const std::filesystem::path& at) {
                                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                                sockaddr_un address{};
                                address.sun_family = AF_UNIX;
                                ASSERT_LT(at.string().size(), sizeof address.sun_path);
                                std::strcpy(address.sun_path, at.c_str());
                                ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address),
                                                 sizeof address),
                                          0);
                                ::close(fd);
                            },
                            "es ist ein Socket, keine Datei"},
            UnreadableEntry{"device",
                            [](const std::filesystem::path& at) {
                                std::filesystem::create_symlink("/dev/null", at);
                            },
                            "es ist ein Gerät, keine Datei"})),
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

// Windows' file systems hold no two names that differ in case only.
#ifndef _WIN32
TEST_P(ImportRunTest, NamesThatDifferOnlyInCaseFailTheRunBeforeAnythingIsStored) {
    writeLog("PA_M_03.LOG", kAccessLine);  // offered first: would be stored first
    writeLog("PA980301.LOG", kAccessLine);
    writeLog("pa980301.log", kAccessLine);
    writeLog("Pa980301.Log", kAccessLine);

    EXPECT_EQ(press(), RunOutcome::Failed);
    const auto folder = closedFolder();
    EXPECT_EQ(m_view.alerts, (std::vector<std::string>{"ERROR: Mehrere Dateien passen auf "
                                                       "PA980301.LOG: " +
                                                       folder + "PA980301.LOG, " + folder +
                                                       "Pa980301.Log, " + folder + "pa980301.log"}));
    EXPECT_TRUE(m_view.offered.empty());
    EXPECT_EQ(rows("proxy_access"), 0);
}
#endif

TEST_P(ImportRunTest, AMonthWithoutAnyLogSaysSoInTheCompletionMessage) {
    writeLog("PA980401.LOG", kAccessLine);  // April's, not March's
    EXPECT_EQ(press(), RunOutcome::Imported);
    EXPECT_EQ(m_view.alerts, (std::vector<std::string>{"Der Import wurde beendet!\nEs wurde keine "
                                                       "Logdatei für 03/1998 gefunden."}));
    EXPECT_EQ(rows("proxy_access"), 0);
}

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
        EXPECT_EQ(view.alerts, (std::vector<std::string>{std::string(run_message::invalidDatabase)}));
        ASSERT_EQ(view.details.size(), 1u);
        EXPECT_NE(view.details[0].find(c.cause), std::string::npos) << view.details[0];
        for (const char* secret : {"p@ss", "ss/w0rd", "***ostgres"})
            EXPECT_EQ(view.details[0].find(secret), std::string::npos) << view.details[0];
    }
}

// Another program holds the database: the run waits, says so, and can be cancelled or limited.
TEST_P(ImportRunTest, WaitsForADatabaseAnotherProgramHoldsAndSaysSo) {
    writeLog("PA_M_03.LOG", kAccessLine);
    m_backend->holdDatabase();
    m_view.whileWaiting = [&] {
        if (m_view.waitCalls == 3) m_backend->releaseDatabase();
    };

    EXPECT_EQ(press(), RunOutcome::Imported);
    EXPECT_GE(m_view.waitCalls, 3);
    EXPECT_GE(m_view.waitsEnded, 1);
    EXPECT_EQ(m_view.alerts, (std::vector<std::string>{finishedMessage(0)}));
    EXPECT_EQ(rows("proxy_access"), 1);
}

TEST_P(ImportRunTest, CancellingTheWaitEndsItAtOnceAndStoresNothing) {
    writeLog("PA_M_03.LOG", kAccessLine);
    m_backend->holdDatabase();
    m_view.whileWaiting = [&] {
        if (m_view.waitCalls == 2) throw ImportCancelled();
    };

    EXPECT_EQ(press(), RunOutcome::Cancelled);
    EXPECT_EQ(m_view.waitCalls, 2);
    EXPECT_EQ(m_view.waitsEnded, 1);
    EXPECT_TRUE(m_view.alerts.empty());
    m_backend->releaseDatabase();
    EXPECT_EQ(rows("proxy_access"), 0);

    // The database was never taken for a bad one: free again, the month goes in.
    EXPECT_EQ(press(), RunOutcome::Imported);
    EXPECT_EQ(rows("proxy_access"), 1);
}

TEST_P(ImportRunTest, AWaitLongerThanAllowedFailsTheRun) {
    writeLog("PA_M_03.LOG", kAccessLine);
    m_backend->holdDatabase();
    m_run.setDatabaseWaitLimit(std::chrono::milliseconds(300));

    EXPECT_EQ(press(), RunOutcome::Failed);
    EXPECT_GE(m_view.waitCalls, 1);
    EXPECT_EQ(m_view.alerts,
              (std::vector<std::string>{"ERROR: Die Datenbank war länger als 0.3 s von einem "
                                        "anderen Programm belegt; der Import wurde abgebrochen, "
                                        "von diesem Monat wurde nichts gespeichert."}));
    m_backend->releaseDatabase();
    EXPECT_EQ(rows("proxy_access"), 0);
}

// A view whose run, once past the guard, holds the write lock until the other run queues up
// behind it, so that the two runs overlap however the threads are scheduled.
class OverlappingView : public testing::RecordingView {
  public:
    void importStarted() override {
        RecordingView::importStarted();
        whileHoldingTheLock();
    }
    std::function<void()> whileHoldingTheLock;
};

TEST_P(ImportRunTest, TwoRunsOfTheSameMonthAtOnceStoreItOnce) {
    writeLog("PA980301.LOG", kAccessLine + kAccessLine);
    writeLog("PU980331.LOG", "31.03.1998 10:00:00 pc1 1080 meier login\r\n");

    struct Contender {
        OverlappingView view;
        RunOutcome outcome = RunOutcome::Failed;
        std::exception_ptr failure;
    };
    std::array<Contender, 2> contenders;
    std::mutex backendInUse;  // its connection serves one thread at a time
    // Both threads start their runs together. Not with std::latch: under mingw-w64's GCC 12
    // (Wine) its wait sometimes misses the other thread's arrival, and the thread waits forever.
    std::mutex gate;
    std::condition_variable gateOpened;
    int arrived = 0;
    const auto arriveAndWait = [&] {
        std::unique_lock lock(gate);
        if (++arrived == 2)
            gateOpened.notify_all();
        else
            gateOpened.wait(lock, [&] { return arrived == 2; });
    };
    std::vector<std::thread> threads;
    for (auto& contender : contenders) {
        contender.view.inputs = m_view.inputs;
        contender.view.whileHoldingTheLock = [&] {
            const std::lock_guard lock(backendInUse);
            m_backend->awaitImporterWaitingForLock();
        };
        threads.emplace_back([&contender, &arriveAndWait] {
            arriveAndWait();
            try {
                ImportRun run(contender.view, DateOrder::DayMonthYear);  // opens its own connection
                contender.outcome = run.run();
            } catch (...) {
                contender.failure = std::current_exception();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (auto& contender : contenders)
        if (contender.failure) std::rethrow_exception(contender.failure);

    const bool firstWon = contenders[0].outcome == RunOutcome::Imported;
    const auto& winner = contenders[firstWon ? 0 : 1];
    const auto& loser = contenders[firstWon ? 1 : 0];
    EXPECT_EQ(winner.outcome, RunOutcome::Imported);
    EXPECT_EQ(loser.outcome, RunOutcome::Refused);
    EXPECT_EQ(winner.view.alerts, (std::vector<std::string>{finishedMessage(0)}));
    EXPECT_EQ(winner.view.ended, (std::vector<bool>{true}));
    EXPECT_EQ(loser.view.alerts,
              (std::vector<std::string>{std::string(run_message::alreadyImported)}));
    EXPECT_TRUE(loser.view.ended.empty());
    EXPECT_TRUE(loser.view.offered.empty());
    EXPECT_EQ(rows("proxy_access"), 2);
    EXPECT_EQ(rows("proxy_user"), 1);
}

}  // namespace
}  // namespace vqrlog
