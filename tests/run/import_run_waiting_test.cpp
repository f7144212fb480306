// The import run and a database another program holds: it waits and says so, the wait can be
// cancelled or limited, and two runs of one month at once store it once.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "run/import_run.h"
#include "run/import_run_fixture.h"

namespace vqrlog {
namespace {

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

// No time to wait at all: a held database is refused at once, a free one imported into without
// a word of waiting.
TEST_P(ImportRunTest, WaitingNoTimeRefusesAHeldDatabaseAndImportsIntoAFreeOne) {
    writeLog("PA_M_03.LOG", kAccessLine);
    m_run.setDatabaseWaitLimit(std::chrono::milliseconds(0));
    m_backend->holdDatabase();

    EXPECT_EQ(press(), RunOutcome::Failed);
    EXPECT_EQ(m_view.alerts, (std::vector<std::string>{
                                 "ERROR: Die Datenbank ist von einem anderen Programm belegt; der "
                                 "Import wurde abgebrochen, von diesem Monat wurde nichts "
                                 "gespeichert."}));
    m_backend->releaseDatabase();
    EXPECT_EQ(rows("proxy_access"), 0);

    m_view.alerts.clear();
    EXPECT_EQ(press(), RunOutcome::Imported);
    EXPECT_EQ(m_view.waitCalls, 0);
    EXPECT_EQ(m_view.alerts, (std::vector<std::string>{finishedMessage(0)}));
    EXPECT_EQ(rows("proxy_access"), 1);
}

// The server's own upkeep of a table (autovacuum, ANALYZE) holds it in a mode that lets rows be
// appended: it is no other program, so an import told not to wait at all goes on without a word.
TEST_P(ImportRunTest, TheServersUpkeepOfATableHoldsNoImportUp) {
    if (GetParam() == testing::BackendKind::SQLite) GTEST_SKIP() << "a SQLite file has no upkeep";
    writeLog("PA_M_03.LOG", kAccessLine);
    m_backend->exec("BEGIN");
    m_backend->exec("LOCK TABLE proxy_access IN SHARE UPDATE EXCLUSIVE MODE");  // VACUUM's own
    m_run.setDatabaseWaitLimit(std::chrono::milliseconds(0));

    EXPECT_EQ(press(), RunOutcome::Imported);
    EXPECT_EQ(m_view.waitCalls, 0);
    EXPECT_EQ(m_view.alerts, (std::vector<std::string>{finishedMessage(0)}));
    m_backend->exec("COMMIT");
    EXPECT_EQ(rows("proxy_access"), 1);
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
