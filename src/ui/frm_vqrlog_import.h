#pragma once
// The import window. It only shows the run: the checks, the guard, the offers and the
// transaction all live in ImportRun, which the command line drives the same way.

#include <QElapsedTimer>
#include <QWidget>
#include <array>
#include <filesystem>

#include "app/settings.h"
#include "base/datetime.h"
#include "run/import_run.h"
#include "ui/destroyed_window_watch.h"
#include "ui/user_notifier.h"

class QComboBox;
class QGroupBox;
class QProxyStyle;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vqrlog::ui {

inline constexpr const char* kWindowTitle = "VQR Proxy Log Files in Access importieren";
inline constexpr const char* kMessageTitle = "vqrlog";
inline constexpr const char* kCancelQuestion =
    "Der Import läuft noch. Wollen Sie ihn abbrechen? Es wird dann nichts von diesem Monat "
    "gespeichert.";

// What the start-up takes from the machine. The program uses ofThisSystem(); the tests give
// their own date, date order and settings file.
struct StartUpFacts {
    DateOrder dateOrder = DateOrder::DayMonthYear;
    DateTime today;
    std::filesystem::path settingsFile = kSettingsFile;

    static StartUpFacts ofThisSystem();
};

class FrmVQRLogImport : public QWidget, public RunView {
    Q_OBJECT

  public:
    FrmVQRLogImport(UserNotifier& notifier, StartUpFacts facts, QWidget* parent = nullptr);
    ~FrmVQRLogImport() override;

    // Fills the window before it is shown. False when the regional date check failed; the user
    // has been told, and the program must end without showing the window.
    bool Form_Load();

    // RunView
    std::string inputText(Input input) override;
    void setInputText(Input input, const std::string& text) override;
    void alert(std::string_view text, std::string_view detail = {}) override;
    void selectAndFocus(Input input) override;
    void showCurrentFile(const std::string& path, const Counters& counters) override;
    void importStarted() override;
    void importEnded(bool completed, const Counters& counters) override;
    void letEventsRun(const Counters& counters) override;
    void waitingForDatabase() override;
    void databaseWaitEnded() override;
    void unknownMonth(std::string_view file, std::int64_t line) override;

    // The window system destroyed the window (not a close the window could refuse): like
    // closing it, but without asking; an import is rolled back, and the program ends.
    void lostToTheWindowSystem();

  public slots:
    void cmdImport_Click();

  signals:
    // The window has closed, and with it the program must end: also when it was hidden
    // before (cancelled import), which Qt does not count as its last window closing.
    void closed();

  protected:
    // Idle, the window just closes. During an import the user is asked first; cancelling
    // hides the window at once, rolls the month back, and then closes it.
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void buildControls();
    void centerForm();
    void drawCounters(const Counters& counters);
    void drawProgressNow();
    void alignLabelBaselines();
    void letPendingEventsRun();
    QLineEdit* editOf(Input input) const;
    QWidget* controlOf(Input input) const;
    int pixels(int twips) const;
    void place(QWidget* control, int left, int top, int width, int height) const;

    UserNotifier& m_notifier;
    StartUpFacts m_facts;
    ImportRun m_run;
    DestroyedWindowWatch m_destroyedWatch{*this, [this] { lostToTheWindowSystem(); }};

    QGroupBox* m_dateiangaben = nullptr;
    QLineEdit* m_logpath = nullptr;
    QLineEdit* m_accessdb = nullptr;
    QComboBox* m_monat = nullptr;
    QComboBox* m_jahr = nullptr;
    QPushButton* m_cmdImport = nullptr;
    QPushButton* m_cmdExit = nullptr;
    QGroupBox* m_frame2 = nullptr;
    QLabel* m_aktuelleDatei = nullptr;
    QLabel* m_geleseneDateien = nullptr;
    std::array<QLabel*, kLogKindCount> m_kindCounters{};  // indexed by indexOf(kind)

    QElapsedTimer m_sinceEventsRan;
    bool m_importing = false;        // between importStarted and importEnded
    bool m_waiting = false;          // the run waits for a database another program holds
    bool m_cancelRequested = false;  // the user chose to close the window during the import
    bool m_baselinesAligned = false; // done once, when the fields have their final geometry
};

}  // namespace vqrlog::ui
