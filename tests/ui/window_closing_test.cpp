// Closing the window: at once when idle, with a question while an import runs or waits for a
// held database, and without one when the window system takes it away.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <string>
#include <vector>

#include "ui/window_fixture.h"

namespace vqrlog::ui {
namespace {

using ui::PrintTo;

// The two ways out are the window's own close and the exit button. The second open() destroys the
// first window, so from there on only m_window may be used, not `window`.
TEST_F(WindowTest, ClosesWithoutAQuestionWhenIdle) {
    Window& window = open(facts());
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());

    open(facts());
    press("cmdExit");
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_TRUE(m_notifier.questions.empty());
}

// press() returns only when the run has ended, so the closing has to come from a timer that fires
// while the import waits for the lock. The answer is yes, so the run ends although the lock is
// still held.
TEST_F(WindowImport, WaitsForAHeldDatabaseBusyAndPaintingAndClosingAsksToCancel) {
    testing::SqliteLockHolder otherProgram(m_database);
    openForMarch1998();
    m_notifier.answer = true;
    std::string shownWhileWaiting;
    // Both flags start as the opposite of what is expected below, so a timer that never fires
    // fails the test.
    bool busyWhileWaiting = false;
    bool importEnabledWhileWaiting = true;
    // Runs only if the window lets events run while it waits.
    QTimer::singleShot(200, m_window.get(), [&] {
        shownWhileWaiting = text("aktuelleDatei");
        busyWhileWaiting = QApplication::overrideCursor() != nullptr;
        importEnabledWhileWaiting = find<QPushButton>("cmdImport")->isEnabled();
        m_window->close();
    });
    press("cmdImport");

    EXPECT_EQ(shownWhileWaiting, run_message::waitingForDatabase);
    EXPECT_TRUE(busyWhileWaiting);
    EXPECT_FALSE(importEnabledWhileWaiting);
    EXPECT_EQ(m_notifier.questions,
              (std::vector<std::string>{std::string("vqrlog: ") + kCancelQuestion}));
    EXPECT_TRUE(m_notifier.boxes.empty()) << m_notifier.boxes[0];
    EXPECT_FALSE(m_window->isVisible());
    // Counting the rows needs a read lock, which the other program's exclusive lock would refuse.
    otherProgram.release();
    EXPECT_EQ(rows("proxy_access"), 0);
}

struct CloseCase {
    const char* name;
    bool answer;
    bool stillOpen;
    std::int64_t accessRows;
};

class WindowClosedDuringImport : public WindowImport,
                                 public ::testing::WithParamInterface<CloseCase> {};

TEST_P(WindowClosedDuringImport, AsksAndEitherRollsBackAndClosesOrGoesOn) {
    m_notifier.answer = GetParam().answer;
    Window& window = openForMarch1998();
    // The user closes the window while the second file is offered, after the first one's rows.
    window.onShow = [&window](const std::string& path) {
        // Queued, so the window closes when events next run and not inside the call that shows the
        // file.
        if (path.ends_with("PU_M_03.LOG"))
            QMetaObject::invokeMethod(&window, &QWidget::close, Qt::QueuedConnection);
    };
    press("cmdImport");

    EXPECT_EQ(m_notifier.questions,
              (std::vector<std::string>{
                  "vqrlog: Der Import läuft noch. Wollen Sie ihn abbrechen? Es wird dann nichts "
                  "von diesem Monat gespeichert."}));
    EXPECT_EQ(window.isVisible(), GetParam().stillOpen);
    EXPECT_EQ(rows("proxy_access"), GetParam().accessRows);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    if (GetParam().answer) {
        // Gone at once, not after the rollback.
        EXPECT_EQ(window.visibleWhenEnded, (std::vector<bool>{false}));
        // The run stops before a third file is offered.
        EXPECT_EQ(window.shown.size(), 2u);
        EXPECT_TRUE(m_notifier.boxes.empty());
        EXPECT_EQ(rows("proxy_user"), 0);
    } else {
        // The whole of March is offered: 4 monthly files and 4 kinds for each of 31 days, 4 + 4 *
        // 31 = 128.
        EXPECT_EQ(window.shown.size(), 128u);
        EXPECT_EQ(m_notifier.boxes.back(), runBox("Der Import wurde beendet!"));
    }
}

// Going on stores 4 access rows: two from PA_M_03.LOG and one each from PA980315.LOG and
// pa980301.log.
INSTANTIATE_TEST_SUITE_P(Cases, WindowClosedDuringImport,
                         ::testing::Values(CloseCase{"ja_cancels", true, false, 0},
                                           CloseCase{"nein_goes_on", false, true, 4}),
                         testing::CaseName());

TEST_F(WindowImport, ADestroyedWindowRollsTheImportBackWithoutAsking) {
    Window& window = openForMarch1998();
    bool closed = false;
    QObject::connect(&window, &FrmVQRLogImport::closed, [&closed] { closed = true; });
    // By the second offer the rows of PA_M_03.LOG have been written, so an empty table afterwards
    // shows that they were rolled back.
    window.onShow = [&window](const std::string& path) {
        if (path.ends_with("PU_M_03.LOG")) window.lostToTheWindowSystem();
    };
    press("cmdImport");

    EXPECT_TRUE(m_notifier.questions.empty());
    EXPECT_TRUE(m_notifier.boxes.empty());
    EXPECT_EQ(window.shown.size(), 2u);
    EXPECT_EQ(rows("proxy_access"), 0);
    EXPECT_TRUE(closed) << "the program would run on without its window";
}

TEST_F(WindowTest, ADestroyedWindowEndsTheProgramWhenIdle) {
    Window& window = open(facts());
    bool closed = false;
    QObject::connect(&window, &FrmVQRLogImport::closed, [&closed] { closed = true; });
    window.lostToTheWindowSystem();
    // Events run once before the check, so that a signal which comes through the event loop counts
    // too.
    QCoreApplication::processEvents();
    EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace vqrlog::ui
