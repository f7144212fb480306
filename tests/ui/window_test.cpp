// The window driven through its real widgets on Qt's offscreen platform, importing into a real
// SQLite file. Only the boxes are recorded instead of shown, so that nothing waits on a click.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/start_up.h"
#include "support/test_support.h"
#include "ui/frm_vqrlog_import.h"

namespace vqrlog::ui {
namespace {

// A recorded message box. Comparison covers all five members, and an expected box written with
// four values leaves busyPointer false, so it also demands that the pointer was back to normal
// when the box came up.
struct Box {
    std::string title;
    std::string text;
    QMessageBox::Icon icon;
    bool beeped;               // a beep came right before the box
    bool busyPointer = false;  // the busy pointer was up while the box waited
    bool operator==(const Box&) const = default;
};

// Lets a failed comparison print the box; the two flags appear only when they are set.
std::ostream& operator<<(std::ostream& out, const Box& box) {
    return out << "{" << box.title << ", " << box.text << ", icon " << box.icon
               << (box.beeped ? ", beep" : "") << (box.busyPointer ? ", busy}" : "}");
}

// Records the boxes and answers at once, so a run that would wait for the user goes straight on.
// Each call of message() adds one entry to boxes, details and the three vectors of screen texts,
// so the same index in all of them means the same box.
class RecordingNotifier : public UserNotifier {
  public:
    // Only remembers the beep; the next message() takes it over into its box and clears it, so one
    // beep counts for one box.
    void beep() override { m_beepPending = true; }
    void message(QWidget* parent, const QString& title, const QString& text,
                 QMessageBox::Icon icon, const QString& detail = {}) override {
        details.push_back(detail.toStdString());
        // Qt keeps override cursors on a stack; a non-null top means the busy pointer is still set
        // at this moment.
        boxes.push_back({title.toStdString(), text.toStdString(), icon, m_beepPending,
                         QApplication::overrideCursor() != nullptr});
        // Reads the labels of the live window at the moment of the box, which shows whether they
        // were updated before the user was interrupted. Without a parent or without such a label
        // the entry is an empty string, so the vectors stay in step.
        auto* files =
            parent ? parent->findChild<QLabel*>(QStringLiteral("geleseneDateien")) : nullptr;
        filesOnScreen.push_back(files ? files->text().toStdString() : "");
        auto* access = parent ? parent->findChild<QLabel*>(QStringLiteral("PA")) : nullptr;
        accessOnScreen.push_back(access ? access->text().toStdString() : "");
        auto* current =
            parent ? parent->findChild<QLabel*>(QStringLiteral("aktuelleDatei")) : nullptr;
        // The tool tip is read because the label's own text may be shortened in the middle.
        fileOnScreen.push_back(current ? current->toolTip().toStdString() : "");
        m_beepPending = false;
    }
    // Returns the answer set beforehand without waiting. With the default of false, a test that
    // forgets to set it lets the import go on.
    bool question(QWidget*, const QString& title, const QString& text) override {
        questions.push_back(title.toStdString() + ": " + text.toStdString());
        return answer;
    }

    std::vector<Box> boxes;
    std::vector<std::string> filesOnScreen;   // the files counter behind each box
    std::vector<std::string> accessOnScreen;  // the PA counter behind each box
    std::vector<std::string> fileOnScreen;    // the current file's full path behind each box
    std::vector<std::string> details;         // the detail text of each box
    std::vector<std::string> questions;
    bool answer = false;

  private:
    bool m_beepPending = false;
};

// Case tables print as their names, in test output and in ctest's test names.
template <typename Case>
requires requires(const Case& c) {
    // Restricts the template below to types with a name member, so that GoogleTest keeps its own
    // printing for everything else.
    c.name;
}
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// The box most run messages are compared with: the program's title, no icon, and a beep before it.
// The box for an unknown month has no beep and is therefore written out in the tests.
Box runBox(std::string_view text) {
    return {"vqrlog", std::string(text), QMessageBox::NoIcon, true};
}

// The real window; it only notes the files the run offers, with the PA counter at that moment.
class Window : public FrmVQRLogImport {
  public:
    using FrmVQRLogImport::FrmVQRLogImport;

    // Notes the offer before the base class handles it, so paWhenShown holds the rows counted from
    // earlier files and none from this one. For the third file of March 1998 that is 2, the two
    // lines of PA_M_03.LOG.
    void showCurrentFile(const std::string& path, const Counters& counters) override {
        shown.push_back(path);
        paWhenShown.push_back(counters[LogKind::PA]);
        if (onShow) onShow(path);
        FrmVQRLogImport::showCurrentFile(path, counters);
    }

    // The visibility is taken before the base class reacts to the end of the run, so it shows the
    // state the window was in when the run returned.
    void importEnded(bool completed, const Counters& counters) override {
        visibleWhenEnded.push_back(isVisible());
        FrmVQRLogImport::importEnded(completed, counters);
    }

    // The files in the order of the offers, whether or not they exist on disk; paWhenShown has its
    // entry at the same index.
    std::vector<std::string> shown;
    std::vector<std::int64_t> paWhenShown;
    std::vector<bool> visibleWhenEnded;  // the rollback of a cancelled run comes before this
    // A hook for tests that must act in the middle of a run. It is empty by default and runs
    // inside the import's own call, before the label changes.
    std::function<void(const std::string&)> onShow;
};

// Owns the folder, the recorder and the current window. Members are destroyed in reverse order, so
// the window goes before m_notifier and before the folder with its files.
class WindowTest : public ::testing::Test {
  protected:
    // Runs after every test of this fixture and its subclasses, so a path through the import that
    // forgets to restore the pointer is noticed even where the test itself does not look.
    void TearDown() override {
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy pointer was left on";
    }

    // Facts that pass the regional date check. The settings path points into the test's own
    // folder, where no file exists unless the test wrote one.
    StartUpFacts facts(DateTime today = {2005, 1, 15, 0, 0, 0}) const {
        return {DateOrder::DayMonthYear, today, m_dir / "vqrlog.ini"};
    }

    // A window after a passed Form_Load, shown as the program shows it.
    Window& open(const StartUpFacts& startUp) { return open(startUp, m_notifier); }
    // The new window replaces the one in m_window, which is destroyed by the assignment. A
    // reference from an earlier call is dead after that, unless the test moved the old window out
    // first.
    Window& open(const StartUpFacts& startUp, UserNotifier& notifier) {
        m_window = std::make_unique<Window>(notifier, startUp);
        EXPECT_TRUE(m_window->Form_Load());
        m_window->show();
        // Active, so that focus and typing behave as for a user.
        m_window->activateWindow();
        // Showing and activating take effect through events; without this round the window would
        // not yet be the active one and keys would not reach the focused input.
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::activeWindow(), m_window.get());
        return *m_window;
    }

    // Searches by type and object name through all levels of the window. A missing control throws,
    // which GoogleTest reports as a failure of this test, so callers may use the result without a
    // null test.
    template <typename Control>
    Control* find(const char* name) const {
        auto* control = m_window->findChild<Control*>(QString::fromLatin1(name));
        if (!control) throw std::runtime_error(std::string("no control ") + name);
        return control;
    }

    // The month and the year are combo boxes, whose text sits in an inner line edit; the folder
    // and the database are line edits themselves. Combo boxes are tried first, so callers need not
    // know which kind they name.
    QLineEdit* editNamed(const char* name) const {
        if (auto* combo = m_window->findChild<QComboBox*>(QString::fromLatin1(name)))
            return combo->lineEdit();
        return find<QLineEdit>(name);
    }

    // Labels are tried first and inputs after them, so one call reads both counters and fields.
    std::string text(const char* name) const {
        if (auto* label = m_window->findChild<QLabel*>(QString::fromLatin1(name)))
            return label->text().toStdString();
        return editNamed(name)->text().toStdString();
    }

    // Replaces the whole text as a user would: click into it, select it all, delete it, type.
    void type(const char* name, const std::string& typed) {
        // The click also moves the focus, as the later focus tests expect. Deleting by key makes
        // an empty text work: with "" nothing is typed and the field stays empty.
        QLineEdit* edit = editNamed(name);
        QTest::mouseClick(edit, Qt::LeftButton);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, QString::fromStdString(typed));
    }

    // Delivers the click directly, so an import started by it has ended when press() returns. Qt
    // ignores clicks on a disabled button, so pressing one does nothing.
    void press(const char* button) { QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton); }

    // The order is files, PA, PU, PC, PE, which is not the order of the offers, where PE comes
    // before PC. Expected lists have to follow this one.
    std::vector<std::string> counterTexts() const {
        return {text("geleseneDateien"), text("PA"), text("PU"), text("PC"), text("PE")};
    }

    testing::TempDir m_dir;
    RecordingNotifier m_notifier;
    std::unique_ptr<Window> m_window;
};

// ---- start-up ----

struct Control {
    const char* name;
    const char* parent;
    const char* caption;           // nullptr for inputs, whose text comes from Form_Load
    int left, top, width, height;  // twips
};

// Positions are relative to the parent: logpath at left 1800 inside dateiangaben, itself at 120,
// lies 1920 twips from the window's edge. Moving a group box therefore changes one row and not
// those of its children.
constexpr Control kControls[] = {
    {"dateiangaben", "frmVQRLogImport", "Dateiangaben", 120, 120, 6252, 1812},
    {"Label1", "dateiangaben", "VQR Proxy Logs:", 120, 420, 1332, 252},
    {"logpath", "dateiangaben", nullptr, 1800, 360, 4332, 288},
    {"Label2", "dateiangaben", "Access Datenbank:", 120, 900, 1452, 252},
    {"accessdb", "dateiangaben", nullptr, 1800, 840, 4332, 288},
    {"Label3", "dateiangaben", "Zeitraum:", 120, 1380, 732, 252},
    {"Label4", "dateiangaben", "Monat:", 1800, 1380, 492, 252},
    {"monat", "dateiangaben", nullptr, 2400, 1320, 612, 288},
    {"Label5", "dateiangaben", "Jahr:", 3240, 1380, 372, 252},
    {"jahr", "dateiangaben", nullptr, 3720, 1320, 732, 288},
    {"cmdImport", "frmVQRLogImport", "Importiere Log Files", 1920, 2160, 2652, 492},
    {"frame2", "frmVQRLogImport", "Importdetails", 120, 2880, 6252, 1812},
    {"Label13", "frame2", "Aktuelle Datei:", 120, 360, 1092, 252},
    {"aktuelleDatei", "frame2", "", 1800, 360, 4332, 252},
    {"Label6", "frame2", "Gelesene Dateien:", 120, 720, 1452, 252},
    {"geleseneDateien", "frame2", "0", 1800, 720, 852, 252},
    {"Label7", "frame2", "Proxy Access:", 120, 1080, 1092, 252},
    {"PA", "frame2", "0", 1800, 1080, 852, 252},
    {"Label10", "frame2", "Proxy User:", 3720, 1080, 972, 252},
    {"PU", "frame2", "0", 4920, 1080, 852, 252},
    {"Label8", "frame2", "Proxy Connections:", 120, 1440, 1452, 252},
    {"PC", "frame2", "0", 1800, 1440, 852, 252},
    {"Label9", "frame2", "Proxy Error:", 3720, 1440, 972, 252},
    {"PE", "frame2", "0", 4920, 1440, 852, 252},
    {"cmdExit", "frmVQRLogImport", "Exit", 120, 4800, 6252, 372},
};

// The caption sits behind a different getter in each widget class, hence the casts.
QString captionOf(QWidget* control) {
    if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
    if (auto* box = qobject_cast<QGroupBox*>(control)) return box->title();
    if (auto* button = qobject_cast<QPushButton*>(control)) return button->text();
    return QStringLiteral("<no caption>");
}

TEST_F(WindowTest, ShowsEveryControlWithItsCaptionInItsPlace) {
    Window& window = open(facts());
    ASSERT_EQ(window.logicalDpiX(), 96) << "the places below are for 96 dpi";
    // A group box of 6252 twips is 416.8 pixels and must come out as 417; cutting off the fraction
    // would give 416.
    const auto px = [](int twips) { return qRound(twips / 15.0); };

    EXPECT_EQ(window.objectName(), "frmVQRLogImport");
    EXPECT_EQ(window.windowTitle(), "VQR Proxy Log Files in Access importieren");
    EXPECT_EQ(window.size(), QSize(px(6504), px(5292)));
    EXPECT_TRUE(m_notifier.boxes.empty());
    for (const auto& c : kControls) {
        SCOPED_TRACE(c.name);
        // Asks for the common base class, so one loop covers labels, boxes, buttons and inputs.
        auto* control = find<QWidget>(c.name);
        EXPECT_EQ(control->parentWidget()->objectName(), c.parent);
        EXPECT_EQ(control->geometry(), QRect(px(c.left), px(c.top), px(c.width), px(c.height)));
        if (c.caption) {
            EXPECT_EQ(captionOf(control), QString::fromUtf8(c.caption));
        }
    }
    const QFont font = find<QPushButton>("cmdImport")->font();
    EXPECT_EQ(font.family(), "MS Sans Serif");
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 9.6);
    EXPECT_TRUE(font.bold());

    EXPECT_EQ(window.focusWidget(), find<QLineEdit>("logpath"));
    std::vector<std::string> order;
    const std::vector<std::string> inputs{"logpath", "accessdb", "cmdImport",
                                          "monat",   "jahr",     "cmdExit"};
    // Starts at the first input and follows Qt's own chain, so the test sees the order the Tab key
    // uses. Widgets that take no tab focus or are not in the list are passed over.
    for (QWidget* w = find<QWidget>("logpath"); order.size() < inputs.size();
         w = w->nextInFocusChain()) {
        const auto name = w->objectName().toStdString();
        if ((w->focusPolicy() & Qt::TabFocus) && std::count(inputs.begin(), inputs.end(), name))
            order.push_back(name);
    }
    EXPECT_EQ(order, inputs);
}

TEST_F(WindowTest, EndsWithoutTheWindowWhenTheSystemReadsDatesMonthFirst) {
    // The date is a good one and the settings file plays no part; only the month-first order makes
    // Form_Load return false.
    Window window(m_notifier, {DateOrder::MonthDayYear, {2005, 1, 15, 0, 0, 0}, "none.ini"});
    EXPECT_FALSE(window.Form_Load());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(m_notifier.boxes, (std::vector<Box>{{"VQRLOG - Datumsbehandlung falsch",
                                                   std::string(kRegionalCheckMessage),
                                                   QMessageBox::Critical, true}}));
}

struct DefaultPeriodCase {
    const char* name;
    DateTime today;
    const char* monat;
    const char* jahr;
};

class WindowDefaultPeriod : public WindowTest,
                            public ::testing::WithParamInterface<DefaultPeriodCase> {};

// Each case opens a new window with its own idea of today, so nothing depends on the clock of the
// machine.
TEST_P(WindowDefaultPeriod, IsTheMonthBeforeTodayWithTheListsUnchanged) {
    open(facts(GetParam().today));
    EXPECT_EQ(text("monat"), GetParam().monat);
    EXPECT_EQ(text("jahr"), GetParam().jahr);

    const auto items = [&](const char* name) {
        std::vector<std::string> all;
        auto* combo = find<QComboBox>(name);
        for (int i = 0; i < combo->count(); ++i) all.push_back(combo->itemText(i).toStdString());
        return all;
    };
    // The list has 8 fixed entries, 1998 to 2005, whatever the current date is; in the 2010 case
    // the box shows a year the list lacks.
    EXPECT_EQ(items("jahr"), (std::vector<std::string>{"1998", "1999", "2000", "2001", "2002",
                                                       "2003", "2004", "2005"}));
    EXPECT_EQ(items("monat"), (std::vector<std::string>{"01", "02", "03", "04", "05", "06", "07",
                                                        "08", "09", "10", "11", "12"}));

    // Free text confirmed with Enter is used, never added to the list.
    type("jahr", "2010");
    QTest::keyClick(editNamed("jahr"), Qt::Key_Return);
    // The count stays at 8 after Enter; with Qt's default insert policy the typed 2010 would have
    // become a ninth entry.
    EXPECT_EQ(find<QComboBox>("jahr")->count(), 8);
}

// From 2005-01-15 one month back is 12 of 2004, so the year changes too. From 2005-03-01 it is 02
// of 2005: the day plays no part.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowDefaultPeriod,
    ::testing::Values(DefaultPeriodCase{"january", {2005, 1, 15, 0, 0, 0}, "12", "2004"},
                      DefaultPeriodCase{"first_of_march", {2005, 3, 1, 0, 0, 0}, "02", "2005"},
                      DefaultPeriodCase{
                          "year_after_the_list", {2010, 6, 30, 0, 0, 0}, "05", "2010"}),
    testing::CaseName());

struct SettingsCase {
    const char* name;
    const char* file;  // nullptr: there is no settings file
    const char* accessdb;
    const char* logpath;
};

class WindowSettings : public WindowTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(WindowSettings, FillTheDatabaseAndTheFolder) {
    // A null file leaves the folder without vqrlog.ini, which differs from writing an empty one.
    if (GetParam().file) m_dir.write("vqrlog.ini", GetParam().file);
    open(facts());
    EXPECT_EQ(text("accessdb"), GetParam().accessdb);
    EXPECT_EQ(text("logpath"), GetParam().logpath);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowSettings,
    ::testing::Values(
        SettingsCase{"no_file", nullptr, "", ""},
        SettingsCase{"blanks_trimmed",
                     "[VQRLOG]\r\nAccessDB =   /data/proxy logs.db  \r\nLogpath =  /logs/vqr  \r\n",
                     "/data/proxy logs.db", "/logs/vqr"},
        SettingsCase{"only_logpath", "[vqrlog]\nlogpath=/logs\n", "", "/logs"}),
    testing::CaseName());

// Takes both ways out, the window's own close and the Exit button, with a window each. Neither may
// ask, since no import is running that could be lost.
TEST_F(WindowTest, ClosesWithoutAQuestionWhenIdle) {
    Window& window = open(facts());
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());

    open(facts());
    press("cmdExit");
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_TRUE(m_notifier.questions.empty());
}

// ---- import ----

const std::string kAccessLine =
    "pc1 - meier [01/Mar/1998:10:00:00 +0100] \"GET http://x/ HTTP/1.0\" 200 10 Cached\r\n";

// A month of small log files and a database for March 1998. Nine files are readable: four monthly
// ones, and five daily ones counting the lower-case name. They hold 4 access lines (2 + 1 + 1) and
// 2 each for user, error and connection, and the totals in the tests below rest on these numbers.
class WindowImport : public WindowTest {
  protected:
    // The base class has already created m_dir when the database is made in it. Changing a file
    // here changes the totals of nearly all import tests.
    WindowImport() : m_database(testing::createTestDatabase(m_dir, "proxy.db")) {
        // The folder is written without a slash at its end, so that the tests can see the window
        // add one.
        m_dir.write("vqrlog.ini", "[VQRLOG]\nAccessDB=" + m_database +
                                      "\nLogpath=" + (m_dir / "logs").string() + "\n");
        // The same line twice: both are expected as rows, so equal lines within a file are not
        // merged.
        m_dir.write("logs/PA_M_03.LOG", kAccessLine + kAccessLine);
        m_dir.write("logs/PU_M_03.LOG", "01.03.1998 10:00:00 pc1 1080 meier login\r\n");
        m_dir.write("logs/PE_M_03.LOG", "01.03.1998 10:00:00 Fehler\r\n");
        m_dir.write("logs/PC_M_03.LOG",
                    "01.03.1998 10:00:00 SOCKS5  -  1080 01.03.1998 09:59:00 01.03.1998 "
                    "10:00:00 c s 1 2 3\r\n");
        // "Mrz" is no month name of the access log: the row is kept with the zero date.
        m_dir.write("logs/PA980315.LOG",
                    "pc2 - - [15/Mrz/1998:10:00:00 +0100] \"GET / HTTP/1.0\" 200 1 -\r\n");
        m_dir.write("logs/pa980301.log", kAccessLine);   // copied in lower case
        m_dir.write("logs/.PA980302.LOG", kAccessLine);  // hidden: never offered, never read
        m_dir.write("logs/PU980331.LOG", "31.03.1998 23:00:00 pc1 1080 meier logout\r\n");
        m_dir.write("logs/PE980302.LOG", "02.03.1998 10:00:00 Fehler\r\n");
        m_dir.write("logs/PC980301.LOG",
                    "01.03.1998 11:00:00 SOCKS5  -  1080 01.03.1998 10:59:00 01.03.1998 "
                    "11:00:00 c s 1 2 3\r\n");
    }

    Window& openForMarch1998() { return openForMarch1998(m_notifier); }
    // facts() places today in January 2005, which proposes 12 of 2004, so the period must be typed
    // in for the files above to match.
    Window& openForMarch1998(UserNotifier& notifier) {
        Window& window = open(facts(), notifier);
        type("monat", "03");
        type("jahr", "1998");
        return window;
    }

    // Counts in the database file and not in the window's labels, so counters and stored rows can
    // be compared with each other.
    std::int64_t rows(const std::string& table) const {
        return testing::countRows(m_database, table);
    }

    // Ends with a slash, as the window's logpath does after a run, so a file name can be appended
    // directly.
    std::string logs() const { return (m_dir / "logs").string() + "/"; }

    std::string m_database;
};

TEST_F(WindowImport, ImportsTheWholeMonthAndLeavesOnlyExit) {
    openForMarch1998();
    press("cmdImport");

    // The first box belongs to the line with "Mrz" in PA980315.LOG. It has no beep, and it does
    // not end the import: the row is still among the 4 below.
    EXPECT_EQ(m_notifier.boxes,
              (std::vector<Box>{{"vqrlog", "Unbekannter Monat ...", QMessageBox::NoIcon, false},
                                runBox("Der Import wurde beendet!")}));
    EXPECT_EQ(m_notifier.filesOnScreen.back(), "9") << "stale counters behind the last box";
    EXPECT_EQ(counterTexts(), (std::vector<std::string>{"9", "4", "2", "2", "2"}));
    // The label stays on the last file offered, the PC file of the first day, since the days run
    // backwards.
    EXPECT_EQ(find<QLabel>("aktuelleDatei")->toolTip().toStdString(), logs() + "PC980301.LOG");
    EXPECT_TRUE(text("aktuelleDatei").ends_with("PC980301.LOG")) << text("aktuelleDatei");
    EXPECT_EQ(text("logpath"), logs());
    EXPECT_EQ(rows("proxy_access"), 4);
    EXPECT_EQ(rows("proxy_user"), 2);
    EXPECT_EQ(rows("proxy_error"), 2);
    EXPECT_EQ(rows("proxy_connection"), 2);

    EXPECT_TRUE(find<QPushButton>("cmdExit")->isEnabled());
    // With the import button and the inputs disabled, this window can't start a second run; Exit
    // is the only control left to use.
    EXPECT_FALSE(find<QPushButton>("cmdImport")->isEnabled());
    EXPECT_FALSE(find<QGroupBox>("dateiangaben")->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    press("cmdExit");
    EXPECT_FALSE(m_window->isVisible());
}

TEST_F(WindowImport, AfterCompletionNoKeyReachesExitUntilTheUserTabsToIt) {
    Window& window = openForMarch1998();
    press("cmdImport");
    ASSERT_EQ(m_notifier.boxes.back(), runBox("Der Import wurde beendet!"));

    // There may be no focused widget at all after the run, so the keys go to the window in that
    // case.
    QWidget* focused = window.focusWidget();
    EXPECT_NE(focused, find<QPushButton>("cmdExit"));
    // The key that closed the box, or a stray one after it, goes where the focus is.
    for (const auto key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(focused ? focused : &window, key);
    EXPECT_TRUE(window.isVisible());

    // One Tab is enough because the inputs and the import button are disabled and the focus chain
    // skips them.
    QTest::keyClick(focused ? focused : &window, Qt::Key_Tab);
    ASSERT_EQ(window.focusWidget(), find<QPushButton>("cmdExit"));
    QTest::keyClick(find<QPushButton>("cmdExit"), Qt::Key_Return);
    EXPECT_FALSE(window.isVisible());
}

// Enter in a combo box only confirms the text there. If the import button acted as the dialog's
// default button, confirming the month would already start the run.
TEST_F(WindowImport, EnterPressesTheFocusedButtonButNothingFromTheComboBoxes) {
    Window& window = openForMarch1998();
    QTest::keyClick(editNamed("monat"), Qt::Key_Return);
    QTest::keyClick(editNamed("jahr"), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(window.shown.empty());
    EXPECT_TRUE(m_notifier.boxes.empty());

    // From the year, back to the import button as the tab order goes.
    QTest::keyClick(editNamed("jahr"), Qt::Key_Backtab, Qt::ShiftModifier);
    // Two steps back, from the year to the month and from there to the import button, as the tab
    // order is logpath, accessdb, cmdImport, monat, jahr, cmdExit.
    QTest::keyClick(window.focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(window.focusWidget(), find<QPushButton>("cmdImport"));
    QTest::keyClick(find<QPushButton>("cmdImport"), Qt::Key_Enter, Qt::KeypadModifier);
    // 4 monthly files and 4 kinds for each of the 31 days of March: 4 + 124 = 128 offers.
    EXPECT_EQ(window.shown.size(), 128u);
    EXPECT_EQ(rows("proxy_access"), 4);
}

// The folder holds a single monthly file, yet the label ends on the PC file of the first day:
// offers are shown even when there is no such file to read.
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
    // The first four characters of the folder have to survive, so the cut lies in the middle and
    // not at the start.
    EXPECT_TRUE(shown.startsWith(QString::fromStdString(folder.substr(0, 4))))
        << shown.toStdString();
    // U+2026 is the single ellipsis character, not three dots.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    // Measured with the label's own font, so a text that would be clipped at the edge fails here.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
}

TEST_F(WindowImport, EveryBoxComesAfterTheCountersAndTheFileAreRedrawn) {
    // A row written in a file before the line with the unknown month: drawn in passing, the
    // counter would still show the count from the file's start.
    m_dir.write("logs/PA980314.LOG",
                kAccessLine + "pc2 - - [14/Mrz/1998:10:00:00 +0100] \"GET / HTTP/1.0\" 200 1 -\r\n");
    openForMarch1998();
    press("cmdImport");

    ASSERT_EQ(m_notifier.boxes.size(), 3u);
    // The box for an unknown month comes before its row is counted. At PA980315.LOG only the 2
    // monthly rows are in. That line makes 3, the good line of PA980314.LOG makes 4, and there the
    // second box appears. Its own row and the one of pa980301.log bring the total to 6 at the end.
    EXPECT_EQ(m_notifier.accessOnScreen, (std::vector<std::string>{"2", "4", "6"}));
    EXPECT_EQ(m_notifier.fileOnScreen,
              (std::vector<std::string>{logs() + "PA980315.LOG", logs() + "PA980314.LOG",
                                        logs() + "PC980301.LOG"}));
}

TEST_F(WindowImport, OffersTheMonthsFilesMonthlyFirstThenDayByDayBackwards) {
    Window& window = openForMarch1998();
    press("cmdImport");

    ASSERT_EQ(window.shown.size(), 128u);
    // Five offers show the turn from the monthly files to the daily ones, which start with the
    // 31st.
    const std::vector<std::string> first(window.shown.begin(), window.shown.begin() + 5);
    EXPECT_EQ(first, (std::vector<std::string>{logs() + "PA_M_03.LOG", logs() + "PU_M_03.LOG",
                                               logs() + "PE_M_03.LOG", logs() + "PC_M_03.LOG",
                                               logs() + "PA980331.LOG"}));
    EXPECT_EQ(window.shown.back(), logs() + "PC980301.LOG");
    // The file is offered once, under the name it has on disk. An extra offer in upper case would
    // read the same day twice on a file system that ignores case.
    EXPECT_EQ(std::count(window.shown.begin(), window.shown.end(), logs() + "pa980301.log"), 1);
    EXPECT_EQ(std::count(window.shown.begin(), window.shown.end(), logs() + ".PA980302.LOG"), 0);
}

// One input with a value the run must refuse. The other inputs keep their good values from
// openForMarch1998(), so the message can only concern this one.
struct RefusalCase {
    const char* name;
    const char* input;
    std::string typed;  // "{dir}" stands for the test's folder
    std::string_view message;
    std::string shownAfter;  // the input's text after the refusal
};

class WindowRefusal : public WindowImport, public ::testing::WithParamInterface<RefusalCase> {
  protected:
    // The temporary folder is known only at run time, so the table carries a placeholder. Only the
    // first one is replaced, and 5 is the length of "{dir}"; a text without it comes back
    // unchanged.
    std::string inDir(std::string text) const {
        if (const auto at = text.find("{dir}"); at != std::string::npos)
            text.replace(at, 5, m_dir.path().string());
        return text;
    }
};

TEST_P(WindowRefusal, NamesTheInputSelectedAndFocusedAndStoresNothing) {
    // The folder is not empty on disk: it holds a subfolder and a hidden file. Neither counts as a
    // log file, so it must be refused like an empty one.
    std::filesystem::create_directories(m_dir / "empty" / "sub");
    m_dir.write("empty/.hidden", kAccessLine);
    Window& window = openForMarch1998();
    type(GetParam().input, inDir(GetParam().typed));
    press("cmdImport");

    EXPECT_EQ(m_notifier.boxes, (std::vector<Box>{runBox(GetParam().message)}));
    QLineEdit* edit = editNamed(GetParam().input);
    EXPECT_EQ(edit->text().toStdString(), inDir(GetParam().shownAfter));
    EXPECT_EQ(edit->selectedText(), edit->text());
    // QLineEdit reports -1 when nothing is selected, which is what an empty field gives; otherwise
    // the selection has to begin at the first character.
    EXPECT_EQ(edit->selectionStart(), edit->text().isEmpty() ? -1 : 0);
    // For the month and the year the focus belongs to the combo box and not to its inner edit,
    // hence the lookup by the control's name.
    EXPECT_EQ(window.focusWidget(), find<QWidget>(GetParam().input));
    // No offer at all: the refusal comes before the first file, not during the run.
    EXPECT_TRUE(window.shown.empty());
    EXPECT_TRUE(find<QPushButton>("cmdImport")->isEnabled());
    EXPECT_TRUE(find<QGroupBox>("dateiangaben")->isEnabled());
    EXPECT_EQ(rows("proxy_access"), 0);
}

// The bounds are tried from just outside: 0 and 13 around the months 1 to 12, 1997 and 2006 around
// the years 1998 to 2005. The refused folder is shown with its slash added, so the text is
// completed before it is judged.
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

    // open() puts the next window into m_window and would destroy the first one. Moving it out
    // keeps both alive on the same database.
    auto first = std::move(m_window);
    // A recorder of its own, so the boxes of the first window's run don't mix with those of the
    // second.
    RecordingNotifier secondNotifier;
    openForMarch1998(secondNotifier);
    press("cmdImport");

    EXPECT_EQ(secondNotifier.boxes, (std::vector<Box>{runBox(run_message::alreadyImported)}));
    EXPECT_TRUE(m_window->shown.empty());
    EXPECT_TRUE(find<QPushButton>("cmdImport")->isEnabled());
    // Still 4 and not 8: the second run stored nothing.
    EXPECT_EQ(rows("proxy_access"), 4);
}

// The table keeps its name but has only one column, so the failure comes while rows are being
// written and not when the database is first looked at.
TEST_F(WindowImport, AFailureInTheMiddleRollsTheMonthBackAndAllowsAnotherTry) {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(m_database.c_str(), &handle), SQLITE_OK);
    // Still there, so the database is accepted; its rows can't be stored.
    ASSERT_EQ(sqlite3_exec(handle,
                           "DROP TABLE proxy_error; CREATE TABLE proxy_error (datetime TEXT)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(handle);
    Window& window = openForMarch1998();
    press("cmdImport");

    // PE_M_03.LOG, the third offer, fails after the first access rows were written.
    ASSERT_GE(window.shown.size(), 3u);
    EXPECT_EQ(window.shown[2], logs() + "PE_M_03.LOG");
    // Two access rows had been counted before the failure, so the empty tables below come from a
    // rollback and not from a run that never wrote.
    EXPECT_EQ(window.paWhenShown[2], 2);
    EXPECT_EQ(window.shown.size(), 3u);

    ASSERT_EQ(m_notifier.boxes.size(), 1u);
    EXPECT_TRUE(m_notifier.boxes[0].text.starts_with("ERROR: ")) << m_notifier.boxes[0];
    EXPECT_TRUE(m_notifier.boxes[0].beeped);
    EXPECT_EQ(rows("proxy_access"), 0);
    EXPECT_EQ(rows("proxy_user"), 0);
    // The counters go back to zero together with the rows; otherwise the window would show numbers
    // for data that is not in the database.
    EXPECT_EQ(counterTexts(), (std::vector<std::string>{"0", "0", "0", "0", "0"}));
    for (const char* name : {"cmdImport", "cmdExit", "dateiangaben"})
        EXPECT_TRUE(find<QWidget>(name)->isEnabled()) << name;
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The database is at fault: its field is ready for the user to correct.
    EXPECT_EQ(window.focusWidget(), find<QLineEdit>("accessdb"));
    EXPECT_EQ(editNamed("accessdb")->selectedText(), editNamed("accessdb")->text());
}

// A failure that comes only after the inputs were accepted. The name also picks the set-up in the
// test, so renaming a case means changing the branch there.
struct LateFailureCase {
    const char* name;
    const char* input;  // the field selected and focused afterwards
};

class WindowLateFailure : public WindowImport,
                          public ::testing::WithParamInterface<LateFailureCase> {};

TEST_P(WindowLateFailure, SelectsTheFieldTheFailureIsAbout) {
    const std::string name = GetParam().name;
    Window& window = openForMarch1998();
    // The file is a valid SQLite database with an unrelated table, so it opens without trouble;
    // what it lacks are the tables for the rows.
    if (name == "database_without_tables") {
        const auto path = (m_dir / "empty.db").string();
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &handle), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(handle, "CREATE TABLE other (x)", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(handle);
        type("accessdb", path);
    } else {
        // There, but reading its first bytes fails.
        std::filesystem::remove(m_dir / "logs/PU_M_03.LOG");
        // On Linux this link can be opened, but a read at its start fails, because nothing is
        // mapped at address zero. It takes the place of the second file, so rows of the first one
        // have to be rolled back.
        std::filesystem::create_symlink("/proc/self/mem", m_dir / "logs/PU_M_03.LOG");
    }
    press("cmdImport");

    ASSERT_EQ(m_notifier.boxes.size(), 1u);
    EXPECT_TRUE(m_notifier.boxes[0].text.starts_with("ERROR: ")) << m_notifier.boxes[0];
    QLineEdit* edit = editNamed(GetParam().input);
    EXPECT_EQ(window.focusWidget(), edit);
    // Needed for the next comparison: with an empty field, an empty selection would match it too.
    EXPECT_FALSE(edit->text().isEmpty());
    EXPECT_EQ(edit->selectedText(), edit->text());
    // Counts in the fixture's database. In the case without tables the run used another file, so
    // this one must simply be untouched.
    EXPECT_EQ(rows("proxy_access"), 0);
    EXPECT_TRUE(find<QPushButton>("cmdImport")->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowLateFailure,
    ::testing::Values(LateFailureCase{"database_without_tables", "accessdb"},
                      LateFailureCase{"unreadable_log_file", "logpath"}),
    testing::CaseName());

TEST_F(WindowImport, ARefusedDatabaseShowsItsCauseAsTheBoxesDetail) {
    openForMarch1998();
    type("accessdb", (m_dir / "missing.db").string());
    press("cmdImport");

    EXPECT_EQ(m_notifier.boxes, (std::vector<Box>{runBox(run_message::invalidDatabase)}));
    // The box text stays general; the path and the cause go to the detail text, which Box does not
    // hold and operator== therefore does not compare.
    EXPECT_EQ(m_notifier.details,
              (std::vector<std::string>{(m_dir / "missing.db").string() +
                                        ": Diese Datei gibt es nicht"}));
}

TEST_F(WindowImport, WaitsForAHeldDatabaseBusyAndPaintingAndClosingAsksToCancel) {
    // Keeps the database locked from the outside, so the run started below has to wait before it
    // can write.
    testing::SqliteLockHolder otherProgram(m_database);
    openForMarch1998();
    // Set before the run, because the question is asked and answered while press() is still
    // waiting.
    m_notifier.answer = true;
    std::string shownWhileWaiting;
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
    // Giving up the wait is the user's own choice, so neither an error nor the message of
    // completion may follow.
    EXPECT_TRUE(m_notifier.boxes.empty()) << m_notifier.boxes[0];
    EXPECT_FALSE(m_window->isVisible());
    // The lock goes before the rows are counted, so that the count does not meet it.
    otherProgram.release();
    EXPECT_EQ(rows("proxy_access"), 0);
}

// The user's answer to the question, and what must be left of the window and the access rows
// afterwards.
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
        // The run stops at the file during which it was cancelled; no further one is offered.
        EXPECT_EQ(window.shown.size(), 2u);
        EXPECT_TRUE(m_notifier.boxes.empty());
        EXPECT_EQ(rows("proxy_user"), 0);
    } else {
        EXPECT_EQ(window.shown.size(), 128u);
        EXPECT_EQ(m_notifier.boxes.back(), runBox("Der Import wurde beendet!"));
    }
}

// Here the window is lost and not closed by the user, so nobody is left to answer a question. The
// import must be rolled back as in the cancelled case, yet without any box.
TEST_F(WindowImport, ADestroyedWindowRollsTheImportBackWithoutAsking) {
    Window& window = openForMarch1998();
    bool closed = false;
    QObject::connect(&window, &FrmVQRLogImport::closed, [&closed] { closed = true; });
    window.onShow = [&window](const std::string& path) {
        // Called directly in the middle of the offer, not queued like the close above, so the run
        // meets the loss at once.
        if (path.ends_with("PU_M_03.LOG")) window.lostToTheWindowSystem();
    };
    press("cmdImport");

    EXPECT_TRUE(m_notifier.questions.empty());
    EXPECT_TRUE(m_notifier.boxes.empty());
    EXPECT_EQ(window.shown.size(), 2u);
    // The two rows of the first file were written before the loss and must be gone.
    EXPECT_EQ(rows("proxy_access"), 0);
    EXPECT_TRUE(closed) << "the program would run on without its window";
}

TEST_F(WindowTest, ADestroyedWindowEndsTheProgramWhenIdle) {
    Window& window = open(facts());
    bool closed = false;
    QObject::connect(&window, &FrmVQRLogImport::closed, [&closed] { closed = true; });
    window.lostToTheWindowSystem();
    // Gives a signal that is sent through the event loop the chance to arrive before the flag is
    // read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(closed);
}

// Cancelling at the second file removes the 2 rows of the first, which leaves 0; going on reads
// the whole month and gives 4.
INSTANTIATE_TEST_SUITE_P(Cases, WindowClosedDuringImport,
                         ::testing::Values(CloseCase{"ja_cancels", true, false, 0},
                                           CloseCase{"nein_goes_on", false, true, 4}),
                         testing::CaseName());

}  // namespace
}  // namespace vqrlog::ui

// Widgets need a QApplication, so the program creates one for all tests before it runs them.
int main(int argc, char** argv) {
    // Has to come before the QApplication, which reads the variable when it picks its platform. A
    // value set by the caller is kept, so the tests can also be run on a visible screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
