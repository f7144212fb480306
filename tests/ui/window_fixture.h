#pragma once
// The window driven through its real widgets on Qt's offscreen platform, importing into a real
// SQLite file. Only the boxes are recorded instead of shown, so that nothing waits on a click.
// The window test programs share this fixture and window_main.cpp's main.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/start_up.h"
#include "support/test_support.h"
#include "ui/frm_vqrlog_import.h"

namespace vqrlog::ui {

struct Box {
    std::string title;
    std::string text;
    QMessageBox::Icon icon;
    bool beeped;               // a beep came right before the box
    bool busyPointer = false;  // the busy pointer was up while the box waited
    bool operator==(const Box&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Box& box) {
    return out << "{" << box.title << ", " << box.text << ", icon " << box.icon
               << (box.beeped ? ", beep" : "") << (box.busyPointer ? ", busy}" : "}");
}

class RecordingNotifier : public UserNotifier {
  public:
    void beep() override { m_beepPending = true; }
    void message(QWidget* parent, const QString& title, const QString& text, QMessageBox::Icon icon,
                 const QString& detail = {}) override {
        details.push_back(detail.toStdString());
        boxes.push_back({title.toStdString(), text.toStdString(), icon, m_beepPending,
                         QApplication::overrideCursor() != nullptr});
        auto* files =
            parent ? parent->findChild<QLabel*>(QStringLiteral("geleseneDateien")) : nullptr;
        filesOnScreen.push_back(files ? files->text().toStdString() : "");
        auto* access = parent ? parent->findChild<QLabel*>(QStringLiteral("PA")) : nullptr;
        accessOnScreen.push_back(access ? access->text().toStdString() : "");
        auto* current =
            parent ? parent->findChild<QLabel*>(QStringLiteral("aktuelleDatei")) : nullptr;
        fileOnScreen.push_back(current ? current->toolTip().toStdString() : "");
        m_beepPending = false;
    }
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

// Case tables print as their names, in test output and in ctest's test names. A file whose
// case tables live in an unnamed namespace brings this in with `using ui::PrintTo;` there, so
// that argument-dependent lookup finds it.
template <typename Case>
requires requires(const Case& c) {
    c.name;
}
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

inline Box runBox(std::string_view text) {
    return {"vqrlog", std::string(text), QMessageBox::NoIcon, true};
}

// The real window; it only notes the files the run offers, with the PA counter at that moment.
class Window : public FrmVQRLogImport {
  public:
    using FrmVQRLogImport::FrmVQRLogImport;

    void showCurrentFile(const std::string& path, const Counters& counters) override {
        shown.push_back(path);
        paWhenShown.push_back(counters[LogKind::PA]);
        if (onShow) onShow(path);
        FrmVQRLogImport::showCurrentFile(path, counters);
    }

    void importEnded(bool completed, const Counters& counters) override {
        visibleWhenEnded.push_back(isVisible());
        FrmVQRLogImport::importEnded(completed, counters);
    }

    std::vector<std::string> shown;
    std::vector<std::int64_t> paWhenShown;
    std::vector<bool> visibleWhenEnded;  // the rollback of a cancelled run comes before this
    std::function<void(const std::string&)> onShow;
};

class WindowTest : public ::testing::Test {
  protected:
    void TearDown() override {
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy pointer was left on";
    }

    StartUpFacts facts(DateTime today = {2005, 1, 15, 0, 0, 0}) const {
        return {DateOrder::DayMonthYear, today, m_dir / "vqrlog.ini"};
    }

    // A window after a passed Form_Load, shown as the program shows it.
    Window& open(const StartUpFacts& startUp) { return open(startUp, m_notifier); }
    Window& open(const StartUpFacts& startUp, UserNotifier& notifier) {
        m_window = std::make_unique<Window>(notifier, startUp);
        EXPECT_TRUE(m_window->Form_Load());
        m_window->show();
        // Active, so that focus and typing behave as for a user.
        m_window->activateWindow();
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::activeWindow(), m_window.get());
        return *m_window;
    }

    template <typename Control>
    Control* find(const char* name) const {
        auto* control = m_window->findChild<Control*>(QString::fromLatin1(name));
        if (!control) throw std::runtime_error(std::string("no control ") + name);
        return control;
    }

    QLineEdit* editNamed(const char* name) const {
        if (auto* combo = m_window->findChild<QComboBox*>(QString::fromLatin1(name)))
            return combo->lineEdit();
        return find<QLineEdit>(name);
    }

    std::string text(const char* name) const {
        if (auto* label = m_window->findChild<QLabel*>(QString::fromLatin1(name)))
            return label->text().toStdString();
        return editNamed(name)->text().toStdString();
    }

    // Replaces the whole text as a user would: click into it, select it all, delete it, type.
    void type(const char* name, const std::string& typed) {
        QLineEdit* edit = editNamed(name);
        QTest::mouseClick(edit, Qt::LeftButton);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, QString::fromStdString(typed));
    }

    void press(const char* button) { QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton); }

    std::vector<std::string> counterTexts() const {
        return {text("geleseneDateien"), text("PA"), text("PU"), text("PC"), text("PE")};
    }

    testing::TempDir m_dir;
    RecordingNotifier m_notifier;
    std::unique_ptr<Window> m_window;
};

inline const std::string kAccessLine =
    "pc1 - meier [01/Mar/1998:10:00:00 +0100] \"GET http://x/ HTTP/1.0\" 200 10 Cached\r\n";

class WindowImport : public WindowTest {
  protected:
    WindowImport() : m_database(testing::createTestDatabase(m_dir, "proxy.db")) {
        m_dir.write("vqrlog.ini", "[VQRLOG]\nAccessDB=" + m_database +
                                      "\nLogpath=" + (m_dir / "logs").string() + "\n");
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
    Window& openForMarch1998(UserNotifier& notifier) {
        Window& window = open(facts(), notifier);
        type("monat", "03");
        type("jahr", "1998");
        return window;
    }

    std::int64_t rows(const std::string& table) const {
        return testing::countRows(m_database, table);
    }

    std::string logs() const { return (m_dir / "logs").string() + "/"; }

    std::string m_database;
};

}  // namespace vqrlog::ui
