#include "ui/frm_vqrlog_import.h"

#include <fmt/format.h>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionComplex>
#include <QStyleOptionFrame>
#include <algorithm>
#include <array>
#include <utility>

#include "app/settings.h"
#include "app/start_up.h"
#include "base/text.h"
#include "platform/paths.h"

namespace vqrlog::ui {

namespace {

// The counters are redrawn and pending events let run at most this often: often enough for a
// live window, rare enough that a million rows do not wait on the screen.
constexpr qint64 kEventIntervalMs = 30;

const QStringList kNarrowFallbacks = {
    QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial"),
    QStringLiteral("Liberation Sans"),      QStringLiteral("Helvetica"),
    QStringLiteral("Nimbus Sans"),          QStringLiteral("DejaVu Sans Condensed"),
};

QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* makeLabel(QWidget* parent, const char* name, const char* caption) {
    auto* label = new QLabel(QString::fromUtf8(caption), parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QComboBox* makeCombo(QWidget* parent, const char* name, const char* text) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setEditable(true);
    // A list with free text: Enter must not add the typed text to the list, and nothing may
    // complete "1" to "10" behind the user's back.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
    combo->setEditText(QString::fromLatin1(text));
    return combo;
}

QPushButton* makeButton(QWidget* parent, const char* name, const char* caption) {
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    // Return and keypad Enter press the focused button, as Space does: what a user of a
    // form expects. Outside a dialog, this makes no button a default that Enter elsewhere
    // (in the combo boxes) would press.
    button->setAutoDefault(true);
    return button;
}

// The combo boxes are as narrow as the form was drawn for a drop-down button of the width of
// a scroll bar; the style's wider button left "2004" too little room, so that it scrolled and
// touched the left edge. This narrows the button and gives the room to the text.
class NarrowComboButtonStyle : public QProxyStyle {
  public:
    explicit NarrowComboButtonStyle(int buttonWidth) : m_buttonWidth(buttonWidth) {}

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override {
        QRect rect = QProxyStyle::subControlRect(control, option, sub, widget);
        if (control != CC_ComboBox) return rect;
        const QRect button = QProxyStyle::subControlRect(control, option, SC_ComboBoxArrow, widget);
        const int gained = button.width() - m_buttonWidth;
        if (gained <= 0) return rect;
        if (sub == SC_ComboBoxArrow) rect.setLeft(rect.left() + gained);
        if (sub == SC_ComboBoxEditField) rect.setRight(rect.right() + gained);
        return rect;
    }

  private:
    int m_buttonWidth;
};

// The vertical position of the baseline of a line edit's text, in the line edit's own
// coordinates, as QLineEdit places it: centred in the style's contents rectangle.
int textBaseline(const QLineEdit* edit) {
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->contentsRect();
    option.lineWidth = edit->hasFrame()
                           ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit)
                           : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    option.features = QStyleOptionFrame::None;
    const QRect contents = edit->style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                               .marginsRemoved(edit->textMargins());
    const QFontMetrics metrics = edit->fontMetrics();
    return contents.y() + (contents.height() - metrics.height() + 1) / 2 + metrics.ascent();
}

// A path too long for its label, shortened in the middle of its folder: the file name, which
// is what changes during an import, always shows whole.
QString elidedPath(const QString& path, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(path) <= width) return path;
    // "/" separates folders everywhere, "\" on Windows as well.
    const qsizetype nameStart =
        std::max(path.lastIndexOf(QLatin1Char('/')),
                 path.lastIndexOf(QLatin1Char(platform::folderSeparator()))) +
        1;
    const QString name = path.mid(nameStart);
    QString folder = metrics.elidedText(path.left(nameStart), Qt::ElideMiddle,
                                        width - metrics.horizontalAdvance(name));
    if (folder.isEmpty()) folder = QStringLiteral("\u2026");
    return folder + name;
}

void fillCombo(QComboBox* combo, int first, int last, int shown) {
    combo->clear();
    for (int value = first; value <= last; ++value)
        combo->addItem(QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')));
    // The default period may lie outside the list (a year before the first); the text shows
    // it anyway and the list keeps its items.
    const QString text = QStringLiteral("%1").arg(shown, 2, 10, QLatin1Char('0'));
    combo->setCurrentIndex(combo->findText(text));
    combo->setEditText(text);
}

// A box waits for a click: while it is up, the pointer is the normal one, even in an import.
class NormalPointer {
  public:
    explicit NormalPointer(bool busy) : m_busy(busy) {
        if (m_busy) QApplication::restoreOverrideCursor();
    }
    ~NormalPointer() {
        if (m_busy) QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    NormalPointer(const NormalPointer&) = delete;
    NormalPointer& operator=(const NormalPointer&) = delete;

  private:
    bool m_busy;
};

}  // namespace

StartUpFacts StartUpFacts::ofThisSystem() {
    return {systemDateOrder(), vqrlog::today(), kSettingsFile};
}

FrmVQRLogImport::FrmVQRLogImport(UserNotifier& notifier, StartUpFacts facts, QWidget* parent)
    : QWidget(parent),
      m_notifier(notifier),
      m_facts(std::move(facts)),
      m_run(*this, m_facts.dateOrder) {
    setObjectName(QStringLiteral("frmVQRLogImport"));
    setWindowTitle(QString::fromUtf8(kWindowTitle));
    buildControls();
}

FrmVQRLogImport::~FrmVQRLogImport() {
    if (m_importing || m_waiting) QApplication::restoreOverrideCursor();
}

int FrmVQRLogImport::pixels(int twips) const {
    // 15 twips are one pixel at 96 dpi; larger logical dpi settings scale the whole form.
    return qRound(twips * logicalDpiX() / (96.0 * 15.0));
}

void FrmVQRLogImport::place(QWidget* control, int left, int top, int width, int height) const {
    control->setGeometry(pixels(left), pixels(top), pixels(width), pixels(height));
}

void FrmVQRLogImport::buildControls() {
    setFixedSize(pixels(6504), pixels(5292));
    // The places below were made for MS Sans Serif 8 pt; where it is missing, the captions
    // fit only in a font as narrow, not in the platform's default.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), kNarrowFallbacks);
    QFont formFont(QStringLiteral("MS Sans Serif"));
    formFont.setPointSizeF(8.25);
    setFont(formFont);

    m_dateiangaben = new QGroupBox(QStringLiteral("Dateiangaben"), this);
    m_dateiangaben->setObjectName(QStringLiteral("dateiangaben"));
    place(m_dateiangaben, 120, 120, 6252, 1812);
    place(makeLabel(m_dateiangaben, "Label1", "VQR Proxy Logs:"), 120, 420, 1332, 252);
    m_logpath = new QLineEdit(QStringLiteral("Text1"), m_dateiangaben);
    m_logpath->setObjectName(QStringLiteral("logpath"));
    place(m_logpath, 1800, 360, 4332, 288);
    place(makeLabel(m_dateiangaben, "Label2", "Access Datenbank:"), 120, 900, 1452, 252);
    m_accessdb = new QLineEdit(QStringLiteral("Text2"), m_dateiangaben);
    m_accessdb->setObjectName(QStringLiteral("accessdb"));
    place(m_accessdb, 1800, 840, 4332, 288);
    place(makeLabel(m_dateiangaben, "Label3", "Zeitraum:"), 120, 1380, 732, 252);
    place(makeLabel(m_dateiangaben, "Label4", "Monat:"), 1800, 1380, 492, 252);
    m_monat = makeCombo(m_dateiangaben, "monat", "99");
    place(m_monat, 2400, 1320, 612, 288);
    place(makeLabel(m_dateiangaben, "Label5", "Jahr:"), 3240, 1380, 372, 252);
    m_jahr = makeCombo(m_dateiangaben, "jahr", "9999");
    place(m_jahr, 3720, 1320, 732, 288);
    // A drop-down button as wide as a scroll bar is thick, 17 pixels at 96 dpi.
    auto* comboStyle = new NarrowComboButtonStyle(pixels(255));
    comboStyle->setParent(this);
    m_monat->setStyle(comboStyle);
    m_jahr->setStyle(comboStyle);

    m_cmdImport = makeButton(this, "cmdImport", "Importiere Log Files");
    QFont bold(QStringLiteral("MS Sans Serif"));
    bold.setPointSizeF(9.6);
    bold.setBold(true);
    m_cmdImport->setFont(bold);
    place(m_cmdImport, 1920, 2160, 2652, 492);

    auto* frame2 = new QGroupBox(QStringLiteral("Importdetails"), this);
    m_frame2 = frame2;
    frame2->setObjectName(QStringLiteral("frame2"));
    place(frame2, 120, 2880, 6252, 1812);
    place(makeLabel(frame2, "Label13", "Aktuelle Datei:"), 120, 360, 1092, 252);
    m_aktuelleDatei = makeLabel(frame2, "aktuelleDatei", "Label14");
    place(m_aktuelleDatei, 1800, 360, 4332, 252);

    // Where each counter stands: its caption's left edge, top and width, and the counter's
    // left edge. The kinds' captions come with the kinds.
    struct CounterPlace {
        const char* labelName;
        int left;
        int top;
        int captionWidth;
        int counterLeft;
    };
    const auto placeCounter = [&](const CounterPlace& at, const char* name,
                                  std::string_view caption) {
        place(makeLabel(frame2, at.labelName, std::string(caption).c_str()), at.left, at.top,
              at.captionWidth, 252);
        auto* counter = makeLabel(frame2, name, "1234567890");
        place(counter, at.counterLeft, at.top, 852, 252);
        return counter;
    };
    m_geleseneDateien =
        placeCounter({"Label6", 120, 720, 1452, 1800}, "geleseneDateien", "Gelesene Dateien:");
    // The form is laid out by hand: a fifth kind needs a place of its own here, which the
    // build asks for.
    struct KindPlace {
        LogKind kind;
        CounterPlace at;
    };
    constexpr auto kKindPlaces = std::to_array<KindPlace>({
        {LogKind::PA, {"Label7", 120, 1080, 1092, 1800}},
        {LogKind::PU, {"Label10", 3720, 1080, 972, 4920}},
        {LogKind::PC, {"Label8", 120, 1440, 1452, 1800}},
        {LogKind::PE, {"Label9", 3720, 1440, 972, 4920}},
    });
    static_assert(followsTheKinds(kKindPlaces), "one counter place per log kind, in their order");
    for (const auto& kind : kLogKinds)
        m_kindCounters[indexOf(kind.kind)] = placeCounter(
            kKindPlaces[indexOf(kind.kind)].at, std::string(kind.code).c_str(), kind.caption);

    m_cmdExit = makeButton(this, "cmdExit", "Exit");
    place(m_cmdExit, 120, 4800, 6252, 372);

    QWidget::setTabOrder(m_logpath, m_accessdb);
    QWidget::setTabOrder(m_accessdb, m_cmdImport);
    QWidget::setTabOrder(m_cmdImport, m_monat);
    QWidget::setTabOrder(m_monat, m_jahr);
    QWidget::setTabOrder(m_jahr, m_cmdExit);

    connect(m_cmdImport, &QPushButton::clicked, this, &FrmVQRLogImport::cmdImport_Click);
    connect(m_cmdExit, &QPushButton::clicked, this, &QWidget::close);
}

bool FrmVQRLogImport::Form_Load() {
    if (!regionalDateCheckPasses(m_facts.dateOrder)) {
        m_notifier.beep();
        m_notifier.message(nullptr, qText(kRegionalCheckTitle), qText(kRegionalCheckMessage),
                           QMessageBox::Critical);
        return false;
    }
    const CalendarMonth period = defaultPeriod(m_facts.today);
    // The list ends at the current year (2005 on an older clock), and the run accepts the same.
    const int lastYear = lastAcceptedYear(m_facts.today.year);
    m_run.setLastYear(lastYear);
    fillCombo(m_jahr, kFirstYear, lastYear, period.year);
    fillCombo(m_monat, 1, 12, period.month);

    // A settings file that can't be read is said, and the window opens with both boxes empty,
    // as without a settings file: the user can type both.
    auto read = readSettings(m_facts.settingsFile);
    if (!read) {
        m_notifier.beep();
        m_notifier.message(nullptr, QString::fromUtf8(kMessageTitle), qText(read.error()),
                           QMessageBox::Warning);
    }
    const Settings settings = read ? std::move(read).value() : Settings{};
    m_accessdb->setText(qText(trimBlanks(settings.accessDB)));
    m_logpath->setText(qText(trimBlanks(settings.logpath)));

    centerForm();

    drawCounters(Counters{});
    m_aktuelleDatei->clear();
    m_logpath->setFocus();
    return true;
}

void FrmVQRLogImport::centerForm() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QRect screenArea = screen()->geometry();
    move(screenArea.x() + (screenArea.width() - width()) / 2,
         screenArea.y() + (screenArea.height() - height()) / 2);
    QApplication::restoreOverrideCursor();
}

void FrmVQRLogImport::cmdImport_Click() {
    try {
        m_run.run();
    } catch (const std::exception& error) {
        // The run reports its own failures; this only keeps an unforeseen one from escaping
        // into Qt's event handling, which cannot pass exceptions on.
        if (m_importing) importEnded(false, m_run.counters());
        alert(fmt::format("ERROR: {}", error.what()));
    }
    if (!m_cancelRequested) return;
    m_cancelRequested = false;
    // The user cancelled the import (or the window system took the window): the run has
    // rolled the month back at its next hook, and the window, hidden already, now closes.
    close();
}

void FrmVQRLogImport::closeEvent(QCloseEvent* event) {
    if (!m_importing && !m_waiting) {
        event->accept();
        emit closed();
        return;
    }
    event->ignore();
    if (m_cancelRequested) return;  // asked already; the run stops at its next hook
    drawProgressNow();
    const NormalPointer normal(true);
    m_cancelRequested = m_notifier.question(this, QString::fromUtf8(kMessageTitle),
                                            QString::fromUtf8(kCancelQuestion));
    // Rolling a large month back takes seconds: the window goes at once, not after it.
    if (m_cancelRequested) hide();
}

void FrmVQRLogImport::lostToTheWindowSystem() {
    if (m_importing) {
        m_cancelRequested = true;  // the run's next hook throws; cmdImport_Click closes
        return;
    }
    // Not from inside the window system's event: the window is closed once it has been handled.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void FrmVQRLogImport::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The fields place their text only now that their size is final and they are polished.
    if (!m_baselinesAligned) alignLabelBaselines();
    m_baselinesAligned = true;
}

void FrmVQRLogImport::alignLabelBaselines() {
    // A label's text stands at the top of its place, moved down so that it stands on the same
    // baseline as the text of the field beside it, as the form was drawn.
    const std::pair<const char*, QLineEdit*> beside[] = {
        {"Label1", m_logpath},           {"Label2", m_accessdb},
        {"Label3", m_monat->lineEdit()}, {"Label4", m_monat->lineEdit()},
        {"Label5", m_jahr->lineEdit()},
    };
    for (const auto& [name, field] : beside) {
        auto* label = m_dateiangaben->findChild<QLabel*>(QString::fromLatin1(name));
        const int baseline = field->mapTo(m_dateiangaben, QPoint(0, textBaseline(field))).y();
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setContentsMargins(0, baseline - label->y() - label->fontMetrics().ascent(), 0, 0);
    }
}

QLineEdit* FrmVQRLogImport::editOf(Input input) const {
    switch (input) {
        case Input::accessdb:
            return m_accessdb;
        case Input::logpath:
            return m_logpath;
        case Input::monat:
            return m_monat->lineEdit();
        case Input::jahr:
            return m_jahr->lineEdit();
    }
    return m_accessdb;
}

QWidget* FrmVQRLogImport::controlOf(Input input) const {
    switch (input) {
        case Input::monat:
            return m_monat;
        case Input::jahr:
            return m_jahr;
        default:
            return editOf(input);
    }
}

std::string FrmVQRLogImport::inputText(Input input) {
    return editOf(input)->text().toStdString();
}

void FrmVQRLogImport::setInputText(Input input, const std::string& text) {
    editOf(input)->setText(QString::fromStdString(text));
}

void FrmVQRLogImport::alert(std::string_view text, std::string_view detail) {
    // The run says "Der Import wurde beendet!" before it ends the busy state: the counters
    // behind the box must already be the final ones, not those last drawn in passing.
    drawProgressNow();
    const NormalPointer normal(m_importing);
    m_notifier.beep();
    m_notifier.message(this, QString::fromUtf8(kMessageTitle), qText(text), QMessageBox::NoIcon,
                       qText(detail));
}

void FrmVQRLogImport::selectAndFocus(Input input) {
    // Selected last, so that nothing the focus change does to the selection can shorten it.
    controlOf(input)->setFocus();
    editOf(input)->selectAll();
}

void FrmVQRLogImport::drawCounters(const Counters& counters) {
    m_geleseneDateien->setText(QString::number(counters.geleseneDateien));
    for (std::size_t i = 0; i < m_kindCounters.size(); ++i)
        m_kindCounters[i]->setText(QString::number(counters.rows[i]));
}

void FrmVQRLogImport::drawProgressNow() {
    // Before a box: the counters drawn in passing may be tens of milliseconds old, and the box
    // holds the user's eye on them.
    if (m_importing) drawCounters(m_run.counters());
    m_frame2->repaint();
}

void FrmVQRLogImport::letPendingEventsRun() {
    QCoreApplication::processEvents();
    m_sinceEventsRan.restart();
    if (m_cancelRequested) throw ImportCancelled();
}

void FrmVQRLogImport::letEventsRun(const Counters& counters) {
    if (!m_sinceEventsRan.hasExpired(kEventIntervalMs)) return;
    drawCounters(counters);
    letPendingEventsRun();
}

void FrmVQRLogImport::showCurrentFile(const std::string& path, const Counters& counters) {
    const QString full = QString::fromStdString(path);
    m_aktuelleDatei->setText(
        elidedPath(full, m_aktuelleDatei->fontMetrics(), m_aktuelleDatei->contentsRect().width()));
    m_aktuelleDatei->setToolTip(full);
    drawCounters(counters);
    letPendingEventsRun();
}

void FrmVQRLogImport::waitingForDatabase() {
    if (!m_waiting) {
        m_waiting = true;
        if (!m_importing) {
            // As in an import: busy, and nothing to press that would start a second run.
            QApplication::setOverrideCursor(Qt::WaitCursor);
            m_cmdExit->setEnabled(false);
            m_cmdImport->setEnabled(false);
            m_dateiangaben->setEnabled(false);
        }
        m_aktuelleDatei->setText(qText(run_message::waitingForDatabase));
    }
    letPendingEventsRun();
}

void FrmVQRLogImport::databaseWaitEnded() {
    if (!m_waiting) return;
    m_waiting = false;
    if (m_importing) return;
    QApplication::restoreOverrideCursor();
    m_cmdExit->setEnabled(true);
    m_cmdImport->setEnabled(true);
    m_dateiangaben->setEnabled(true);
}

void FrmVQRLogImport::unknownMonth(std::string_view, std::int64_t) {
    drawProgressNow();
    const NormalPointer normal(m_importing);
    m_notifier.message(this, QString::fromUtf8(kMessageTitle), qText(kUnknownMonthMessage),
                       QMessageBox::NoIcon);
}

void FrmVQRLogImport::importStarted() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_importing = true;
    m_cmdExit->setEnabled(false);
    m_cmdImport->setEnabled(false);
    m_dateiangaben->setEnabled(false);
    m_sinceEventsRan.start();
}

void FrmVQRLogImport::importEnded(bool completed, const Counters& counters) {
    if (m_importing) QApplication::restoreOverrideCursor();
    m_importing = false;
    drawCounters(counters);
    m_cmdExit->setEnabled(true);
    // A month is imported once per start of the program; after a failure the user may
    // correct the inputs and try again.
    m_cmdImport->setEnabled(!completed);
    m_dateiangaben->setEnabled(!completed);
    // With Exit the only control left, the focus would go to it when the window is active
    // again, and the key that closed the completion box, or a stray Space, would end the
    // program. The window itself keeps the focus; Tab reaches Exit.
    if (completed) setFocus(Qt::OtherFocusReason);
}

}  // namespace vqrlog::ui
