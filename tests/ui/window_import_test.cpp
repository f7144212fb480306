// An import started from the window: the whole month with its boxes and counters, the keys
// that do and don't press a button, the refusals that select their input, and failures that
// roll the month back.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ui/window_fixture.h"

namespace vqrlog::ui {
namespace {

using ui::PrintTo;

// The fixture's folder gives the totals. Nine files are read, the hidden .PA980302.LOG not among
// them. PA_M_03.LOG brings two access rows, PA980315.LOG and pa980301.log one each, which makes 4;
// the other kinds have one monthly and one daily file with a row each, so 2. The row with the
// unknown month counts too.
TEST_F(WindowImport, ImportsTheWholeMonthAndLeavesOnlyExit) {
    openForMarch1998();
    press("cmdImport");

    // The box about the unknown month comes without a beep, in the middle of the run; runBox
    // expects a beep before the final one.
    EXPECT_EQ(m_notifier.boxes,
              (std::vector<Box>{{"vqrlog", "Unbekannter Monat ...", QMessageBox::NoIcon, false},
                                runBox("Der Import wurde beendet!")}));
    EXPECT_EQ(m_notifier.filesOnScreen.back(), "9") << "stale counters behind the last box";
    EXPECT_EQ(counterTexts(), (std::vector<std::string>{"9", "4", "2", "2", "2"}));
    EXPECT_EQ(find<QLabel>("aktuelleDatei")->toolTip().toStdString(), logs() + "PC980301.LOG");
    EXPECT_TRUE(text("aktuelleDatei").ends_with("PC980301.LOG")) << text("aktuelleDatei");
    // The path in the ini file has no slash at its end; the field shows it with one.
    EXPECT_EQ(text("logpath"), logs());
    EXPECT_EQ(rows("proxy_access"), 4);
    EXPECT_EQ(rows("proxy_user"), 2);
    EXPECT_EQ(rows("proxy_error"), 2);
    EXPECT_EQ(rows("proxy_connection"), 2);

    EXPECT_TRUE(find<QPushButton>("cmdExit")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("cmdImport")->isEnabled());
    EXPECT_FALSE(find<QGroupBox>("dateiangaben")->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    press("cmdExit");
    EXPECT_FALSE(m_window->isVisible());
}

// Exit is the only one of the two buttons left enabled, so the focus could easily land on it and a
// stray key would close the window with its counters unread. The focus must rest elsewhere, with
// Exit one Tab away.
TEST_F(WindowImport, AfterCompletionNoKeyReachesExitUntilTheUserTabsToIt) {
    Window& window = openForMarch1998();
    press("cmdImport");
    ASSERT_EQ(m_notifier.boxes.back(), runBox("Der Import wurde beendet!"));

    QWidget* focused = window.focusWidget();
    EXPECT_NE(focused, find<QPushButton>("cmdExit"));
    // The key that closed the box, or a stray one after it, goes where the focus is.
    for (const auto key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(focused ? focused : &window, key);
    EXPECT_TRUE(window.isVisible());

    QTest::keyClick(focused ? focused : &window, Qt::Key_Tab);
    ASSERT_EQ(window.focusWidget(), find<QPushButton>("cmdExit"));
    QTest::keyClick(find<QPushButton>("cmdExit"), Qt::Key_Return);
    EXPECT_FALSE(window.isVisible());
}

// Return and the keypad's Enter are separate keys in Qt, so both are tried. No offered file and no
// box mean that neither started a run, not even a refused one.
TEST_F(WindowImport, EnterPressesTheFocusedButtonButNothingFromTheComboBoxes) {
    Window& window = openForMarch1998();
    QTest::keyClick(editNamed("monat"), Qt::Key_Return);
    QTest::keyClick(editNamed("jahr"), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(window.shown.empty());
    EXPECT_TRUE(m_notifier.boxes.empty());

    // From the year, back to the import button as the tab order goes.
    QTest::keyClick(editNamed("jahr"), Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(window.focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(window.focusWidget(), find<QPushButton>("cmdImport"));
    QTest::keyClick(find<QPushButton>("cmdImport"), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(window.shown.size(), 128u);
    EXPECT_EQ(rows("proxy_access"), 4);
}

// Only PA_M_03.LOG exists in this folder, yet the label ends on PC980301.LOG: it shows the last
// file offered, whether or not it was there to read.
TEST_F(WindowImport, ALongFolderIsShortenedInTheMiddleAndTheFileNameShowsWhole) {
    const std::string folder =
        (m_dir / "srv/proxy-logs/archiv/standort-zuerich-hauptgebaeude/2004/maerz").string();
    m_dir.write("srv/proxy-logs/archiv/standort-zuerich-hauptgebaeude/2004/maerz/PA_M_03.LOG",
                kAccessLine);
    openForMarch1998();
    type("logpath", folder);
    press("cmdImport");

    auto* label = find<QLabel>("aktuelleDatei");
    const QString shown = label->text();
    EXPECT_EQ(label->toolTip().toStdString(), folder + "/PC980301.LOG");
    EXPECT_TRUE(shown.endsWith(QStringLiteral("/PC980301.LOG"))) << shown.toStdString();
    // The folder's first four characters must survive, so the cut lies further in; the character
    // looked for next is the ellipsis that stands for the missing part.
    EXPECT_TRUE(shown.startsWith(QString::fromStdString(folder.substr(0, 4))))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    // Measured in the label's own font, so that the label itself clips nothing.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
}

// Traced through the files, with the days running backwards: the monthly file gives 2 rows, and
// the box for PA980315.LOG comes before its own row is counted, so it shows 2. That row makes 3,
// the good line of PA980314.LOG makes 4, and its second line brings the next box. With that row
// and pa980301.log the last box shows 6.
TEST_F(WindowImport, EveryBoxComesAfterTheCountersAndTheFileAreRedrawn) {
    // A row written in a file before the line with the unknown month: drawn in passing, the
    // counter would still show the count from the file's start.
    m_dir.write(
        "logs/PA980314.LOG",
        kAccessLine + "pc2 - - [14/Mrz/1998:10:00:00 +0100] \"GET / HTTP/1.0\" 200 1 -\r\n");
    openForMarch1998();
    press("cmdImport");

    ASSERT_EQ(m_notifier.boxes.size(), 3u);
    EXPECT_EQ(m_notifier.accessOnScreen, (std::vector<std::string>{"2", "4", "6"}));
    EXPECT_EQ(m_notifier.fileOnScreen,
              (std::vector<std::string>{logs() + "PA980315.LOG", logs() + "PA980314.LOG",
                                        logs() + "PC980301.LOG"}));
}

// The monthly files come as PA, PU, PE, PC; the days start at the 31st and end at the 1st.
TEST_F(WindowImport, OffersTheMonthsFilesMonthlyFirstThenDayByDayBackwards) {
    Window& window = openForMarch1998();
    press("cmdImport");

    ASSERT_EQ(window.shown.size(), 128u);
    const std::vector<std::string> first(window.shown.begin(), window.shown.begin() + 5);
    EXPECT_EQ(first, (std::vector<std::string>{logs() + "PA_M_03.LOG", logs() + "PU_M_03.LOG",
                                               logs() + "PE_M_03.LOG", logs() + "PC_M_03.LOG",
                                               logs() + "PA980331.LOG"}));
    EXPECT_EQ(window.shown.back(), logs() + "PC980301.LOG");
    EXPECT_EQ(std::count(window.shown.begin(), window.shown.end(), logs() + "pa980301.log"), 1);
    EXPECT_EQ(std::count(window.shown.begin(), window.shown.end(), logs() + ".PA980302.LOG"), 0);
}

struct RefusalCase {
    const char* name;
    const char* input;
    std::string typed;  // "{dir}" stands for the test's folder
    std::string_view message;
    std::string shownAfter;  // the input's text after the refusal
};

class WindowRefusal : public WindowImport, public ::testing::WithParamInterface<RefusalCase> {
  protected:
    // The folder's path is known only once the test runs, while the table is filled before that,
    // so the table holds a mark that is replaced here. Only the first "{dir}", 5 characters long,
    // is replaced; text without it comes back unchanged.
    std::string inDir(std::string text) const {
        if (const auto at = text.find("{dir}"); at != std::string::npos)
            text.replace(at, 5, m_dir.path().string());
        return text;
    }
};

TEST_P(WindowRefusal, NamesTheInputSelectedAndFocusedAndStoresNothing) {
    // Neither a subfolder nor a hidden file counts as an ordinary file, so this folder must be
    // refused as if it held nothing.
    std::filesystem::create_directories(m_dir / "empty" / "sub");
    m_dir.write("empty/.hidden", kAccessLine);
    Window& window = openForMarch1998();
    type(GetParam().input, inDir(GetParam().typed));
    press("cmdImport");

    EXPECT_EQ(m_notifier.boxes, (std::vector<Box>{runBox(GetParam().message)}));
    QLineEdit* edit = editNamed(GetParam().input);
    EXPECT_EQ(edit->text().toStdString(), inDir(GetParam().shownAfter));
    EXPECT_EQ(edit->selectedText(), edit->text());
    // Qt gives -1 as the start when nothing is selected, which is the case in an empty field.
    EXPECT_EQ(edit->selectionStart(), edit->text().isEmpty() ? -1 : 0);
    // For month and year the focus is on the combo box, while the selected text is in the line
    // edit inside it, hence the two lookups.
    EXPECT_EQ(window.focusWidget(), find<QWidget>(GetParam().input));
    EXPECT_TRUE(window.shown.empty());
    EXPECT_TRUE(find<QPushButton>("cmdImport")->isEnabled());
    EXPECT_TRUE(find<QGroupBox>("dateiangaben")->isEnabled());
    EXPECT_EQ(rows("proxy_access"), 0);
}

// Months 0 and 13 lie just outside 1 to 12. 1997 is the year before the fixture's files, and 2006
// the year after the fixture's today, 15 January 2005. The folder case shows that the slash is
// added even to a path that is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowRefusal,
    ::testing::Values(
        RefusalCase{"empty_database", "accessdb", "", run_message::invalidDatabase, ""},
        RefusalCase{"missing_database", "accessdb", "{dir}/missing.db",
                    run_message::invalidDatabase, "{dir}/missing.db"},
        RefusalCase{"folder_without_ordinary_files", "logpath", "{dir}/empty",
                    run_message::invalidLogpath, "{dir}/empty/"},
        RefusalCase{"month_13", "monat", "13", run_message::invalidMonth, "13"},
        RefusalCase{"month_0", "monat", "0", run_message::invalidMonth, "0"},
        RefusalCase{"month_empty", "monat", "", run_message::invalidMonth, ""},
        RefusalCase{"month_not_whole", "monat", "3.5", run_message::invalidMonth, "3.5"},
        RefusalCase{"year_1997", "jahr", "1997", run_message::invalidYear, "1997"},
        RefusalCase{"year_2006", "jahr", "2006", run_message::invalidYear, "2006"}),
    testing::CaseName());

TEST_F(WindowImport, RefusesAMonthAnotherWindowHasImported) {
    openForMarch1998();
    press("cmdImport");
    ASSERT_EQ(rows("proxy_access"), 4);

    // Kept alive here, because open() would otherwise destroy the first window when it makes the
    // second.
    auto first = std::move(m_window);
    RecordingNotifier secondNotifier;
    openForMarch1998(secondNotifier);
    press("cmdImport");

    EXPECT_EQ(secondNotifier.boxes, (std::vector<Box>{runBox(run_message::alreadyImported)}));
    EXPECT_TRUE(m_window->shown.empty());
    EXPECT_TRUE(find<QPushButton>("cmdImport")->isEnabled());
    EXPECT_EQ(rows("proxy_access"), 4);
}

TEST_F(WindowImport, AFailureInTheMiddleRollsTheMonthBackAndAllowsAnotherTry) {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(m_database.c_str(), &handle), SQLITE_OK);
    // Still there, so the database is accepted; its rows can't be stored.
    ASSERT_EQ(
        sqlite3_exec(handle, "DROP TABLE proxy_error; CREATE TABLE proxy_error (datetime TEXT)",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(handle);
    Window& window = openForMarch1998();
    press("cmdImport");

    // PE_M_03.LOG, the third offer, fails after the first access rows were written.
    ASSERT_GE(window.shown.size(), 3u);
    EXPECT_EQ(window.shown[2], logs() + "PE_M_03.LOG");
    // The two lines of PA_M_03.LOG had been counted by then, so the zeros below come from undoing
    // them and not from a run that never got so far.
    EXPECT_EQ(window.paWhenShown[2], 2);
    EXPECT_EQ(window.shown.size(), 3u);

    ASSERT_EQ(m_notifier.boxes.size(), 1u);
    EXPECT_TRUE(m_notifier.boxes[0].text.starts_with("ERROR: ")) << m_notifier.boxes[0];
    EXPECT_TRUE(m_notifier.boxes[0].beeped);
    EXPECT_EQ(rows("proxy_access"), 0);
    EXPECT_EQ(rows("proxy_user"), 0);
    EXPECT_EQ(counterTexts(), (std::vector<std::string>{"0", "0", "0", "0", "0"}));
    for (const char* name : {"cmdImport", "cmdExit", "dateiangaben"})
        EXPECT_TRUE(find<QWidget>(name)->isEnabled()) << name;
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The database is at fault: its field is ready for the user to correct.
    EXPECT_EQ(window.focusWidget(), find<QLineEdit>("accessdb"));
    EXPECT_EQ(editNamed("accessdb")->selectedText(), editNamed("accessdb")->text());
}

struct LateFailureCase {
    const char* name;
    const char* input;  // the field selected and focused afterwards
};

class WindowLateFailure : public WindowImport,
                          public ::testing::WithParamInterface<LateFailureCase> {};

// Both cases end in an ERROR box rather than in one of the refusals, and the selected field tells
// the user where to look.
TEST_P(WindowLateFailure, SelectsTheFieldTheFailureIsAbout) {
    const std::string name = GetParam().name;
    Window& window = openForMarch1998();
    if (name == "database_without_tables") {
        const auto path = (m_dir / "empty.db").string();
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &handle), SQLITE_OK);
        // A table of another name makes this a real database file that merely lacks the import's
        // tables.
        ASSERT_EQ(sqlite3_exec(handle, "CREATE TABLE other (x)", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(handle);
        type("accessdb", path);
    } else {
        // There, but reading its first bytes fails.
        std::filesystem::remove(m_dir / "logs/PU_M_03.LOG");
        // On Linux this opens like a file, but reading at its start fails because nothing is
        // mapped at address 0. It is the second file offered, so the rows of PA_M_03.LOG come
        // before it and must be rolled back.
        std::filesystem::create_symlink("/proc/self/mem", m_dir / "logs/PU_M_03.LOG");
    }
    press("cmdImport");

    ASSERT_EQ(m_notifier.boxes.size(), 1u);
    EXPECT_TRUE(m_notifier.boxes[0].text.starts_with("ERROR: ")) << m_notifier.boxes[0];
    QLineEdit* edit = editNamed(GetParam().input);
    EXPECT_EQ(window.focusWidget(), edit);
    EXPECT_FALSE(edit->text().isEmpty());
    EXPECT_EQ(edit->selectedText(), edit->text());
    EXPECT_EQ(rows("proxy_access"), 0);
    EXPECT_TRUE(find<QPushButton>("cmdImport")->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowLateFailure,
                         ::testing::Values(LateFailureCase{"database_without_tables", "accessdb"},
                                           LateFailureCase{"unreadable_log_file", "logpath"}),
                         testing::CaseName());

TEST_F(WindowImport, ARefusedDatabaseShowsItsCauseAsTheBoxesDetail) {
    openForMarch1998();
    type("accessdb", (m_dir / "missing.db").string());
    press("cmdImport");

    EXPECT_EQ(m_notifier.boxes, (std::vector<Box>{runBox(run_message::invalidDatabase)}));
    // Comparing boxes leaves the detail out, so it is checked on its own: the path, then the
    // cause.
    EXPECT_EQ(m_notifier.details, (std::vector<std::string>{(m_dir / "missing.db").string() +
                                                            ": Diese Datei gibt es nicht"}));
}

}  // namespace
}  // namespace vqrlog::ui
