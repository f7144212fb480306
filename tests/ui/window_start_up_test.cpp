// The window at start-up: its controls in their places, the regional date check that ends the
// program, the period it proposes, and the settings that fill the database and the folder.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/window_fixture.h"

namespace vqrlog::ui {
namespace {

using ui::PrintTo;

// One expected widget. The name is the object name the test looks up, parent the object name of
// the direct parent, and the coordinates count from that parent's corner, as QWidget::geometry()
// does.
struct Control {
    const char* name;
    const char* parent;
    const char* caption;           // nullptr for inputs, whose text comes from Form_Load
    int left, top, width, height;  // twips
};

// An empty caption and a null one differ: "" for aktuelleDatei is compared and demands an empty
// label, while nullptr skips the comparison for the inputs.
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

// Tries the three captioned widget kinds in turn. Any other widget yields a marker text, so a
// caption expected on the wrong kind of control fails the comparison readably and not through a
// null pointer.
QString captionOf(QWidget* control) {
    if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
    if (auto* box = qobject_cast<QGroupBox*>(control)) return box->title();
    if (auto* button = qobject_cast<QPushButton*>(control)) return button->text();
    return QStringLiteral("<no caption>");
}

TEST_F(WindowTest, ShowsEveryControlWithItsCaptionInItsPlace) {
    Window& window = open(facts());
    // An inch has 1440 twips, so 15 twips make a pixel only at 96 dpi. At any other resolution
    // each place below would differ, so the test stops here with one message.
    ASSERT_EQ(window.logicalDpiX(), 96) << "the places below are for 96 dpi";
    // Rounds to the nearest pixel: the window width of 6504 twips is 433.6 and becomes 434, the
    // height of 5292 is 352.8 and becomes 353.
    const auto px = [](int twips) { return qRound(twips / 15.0); };

    EXPECT_EQ(window.objectName(), "frmVQRLogImport");
    EXPECT_EQ(window.windowTitle(), "VQR Proxy Log Files in Access importieren");
    EXPECT_EQ(window.size(), QSize(px(6504), px(5292)));
    EXPECT_TRUE(m_notifier.boxes.empty());
    for (const auto& c : kControls) {
        SCOPED_TRACE(c.name);
        auto* control = find<QWidget>(c.name);
        EXPECT_EQ(control->parentWidget()->objectName(), c.parent);
        EXPECT_EQ(control->geometry(), QRect(px(c.left), px(c.top), px(c.width), px(c.height)));
        if (c.caption) {
            EXPECT_EQ(captionOf(control), QString::fromUtf8(c.caption));
        }
    }
    const QFont font = find<QPushButton>("cmdImport")->font();
    // QFont::family() gives the family that was asked for, not the one the system substituted, so
    // the font need not be installed where the test runs.
    EXPECT_EQ(font.family(), "MS Sans Serif");
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 9.6);
    EXPECT_TRUE(font.bold());

    EXPECT_EQ(window.focusWidget(), find<QLineEdit>("logpath"));
    std::vector<std::string> order;
    const std::vector<std::string> inputs{"logpath", "accessdb", "cmdImport",
                                          "monat",   "jahr",     "cmdExit"};
    // The focus chain is a ring that also holds labels, group boxes and inner widgets, hence the
    // filter by tab policy and name. If an input is missing from the tab order, the walk goes
    // round again and fills up with repeated names; the loop still ends and the comparison fails.
    for (QWidget* w = find<QWidget>("logpath"); order.size() < inputs.size();
         w = w->nextInFocusChain()) {
        const auto name = w->objectName().toStdString();
        if ((w->focusPolicy() & Qt::TabFocus) && std::count(inputs.begin(), inputs.end(), name))
            order.push_back(name);
    }
    EXPECT_EQ(order, inputs);
}

TEST_F(WindowTest, EndsWithoutTheWindowWhenTheSystemReadsDatesMonthFirst) {
    // Built directly and not through open(), which expects Form_Load to succeed and then shows the
    // window.
    Window window(m_notifier, {DateOrder::MonthDayYear, {2005, 1, 15, 0, 0, 0}, "none.ini"});
    EXPECT_FALSE(window.Form_Load());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(m_notifier.boxes, (std::vector<Box>{{"VQRLOG - Datumsbehandlung falsch",
                                                   std::string(kRegionalCheckMessage),
                                                   QMessageBox::Critical, true}}));
}

// The day the program believes it is, and the month and year texts it must propose for it.
struct DefaultPeriodCase {
    const char* name;
    DateTime today;
    const char* monat;
    const char* jahr;
    int lastListedYear;  // the year list runs from 1998 to this one
};

class WindowDefaultPeriod : public WindowTest,
                            public ::testing::WithParamInterface<DefaultPeriodCase> {};

// The proposed text and the list entries are compared separately, because an editable combo box
// can show a text that is not among its entries.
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
    // Both ends are included: 1998 to 2005 gives 8 entries, 1998 to 2010 gives 13.
    std::vector<std::string> years;
    for (int year = 1998; year <= GetParam().lastListedYear; ++year)
        years.push_back(std::to_string(year));
    EXPECT_EQ(items("jahr"), years);
    EXPECT_EQ(items("monat"), (std::vector<std::string>{"01", "02", "03", "04", "05", "06", "07",
                                                        "08", "09", "10", "11", "12"}));

    // Free text confirmed with Enter is used, never added to the list.
    type("jahr", "2010");
    // By default an editable QComboBox appends confirmed text to its list. Where the list ends in
    // 2005, that would raise the count from 8 to 9; in the cases whose list already holds 2010,
    // the count says less.
    QTest::keyClick(editNamed("jahr"), Qt::Key_Return);
    EXPECT_EQ(find<QComboBox>("jahr")->count(), static_cast<int>(years.size()));
}

// January is the month with a carry: one month back from 2005-01 is 12 of 2004. In january_2027
// the proposed year is 2026 while the list already reaches 2027, so the list follows today and not
// the proposal.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowDefaultPeriod,
    ::testing::Values(
        DefaultPeriodCase{"january", {2005, 1, 15, 0, 0, 0}, "12", "2004", 2005},
        DefaultPeriodCase{"first_of_march", {2005, 3, 1, 0, 0, 0}, "02", "2005", 2005},
        // Before the first year the text shows the year all the same; the run refuses it.
        DefaultPeriodCase{"year_before_the_list", {1998, 1, 10, 0, 0, 0}, "12", "1997", 2005},
        // After 2005 the list runs to the current year.
        DefaultPeriodCase{"year_after_2005", {2010, 6, 30, 0, 0, 0}, "05", "2010", 2010},
        DefaultPeriodCase{"january_2027", {2027, 1, 5, 0, 0, 0}, "12", "2026", 2027}),
    testing::CaseName());

// The raw content of the settings file and the texts the two boxes must show after it was read.
struct SettingsCase {
    const char* name;
    const char* file;  // nullptr: there is no settings file
    const char* accessdb;
    const char* logpath;
};

class WindowSettings : public WindowTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(WindowSettings, FillTheDatabaseAndTheFolder) {
    // The file has to be there before open(), because Form_Load fills the boxes.
    if (GetParam().file) m_dir.write("vqrlog.ini", GetParam().file);
    open(facts());
    EXPECT_EQ(text("accessdb"), GetParam().accessdb);
    EXPECT_EQ(text("logpath"), GetParam().logpath);
}

// Only the blanks around a value go; the one inside "proxy logs.db" stays. The cases also vary the
// line ends and the letter case of section and keys, and a key that is absent leaves its box
// empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowSettings,
    ::testing::Values(
        SettingsCase{"no_file", nullptr, "", ""},
        SettingsCase{"blanks_trimmed",
                     "[VQRLOG]\r\nAccessDB =   /data/proxy logs.db  \r\nLogpath =  /logs/vqr  \r\n",
                     "/data/proxy logs.db", "/logs/vqr"},
        SettingsCase{"only_logpath", "[vqrlog]\nlogpath=/logs\n", "", "/logs"}),
    testing::CaseName());

// A settings file that can't be read is said; the window opens all the same, as without one.
TEST_F(WindowTest, SaysWhyItCannotReadTheSettingsAndOpensWithBothBoxesEmpty) {
    const auto file = m_dir / "vqrlog.ini";
    // A folder under the settings file's name exists but can't be read as a file, which sets this
    // case apart from a missing file, where no message is expected.
    std::filesystem::create_directory(file);
    open(facts());
    EXPECT_EQ(text("accessdb"), "");
    EXPECT_EQ(text("logpath"), "");
    // The whole vector is compared, so a second box would fail the test too. The message must
    // carry the full path of the settings path it refused.
    EXPECT_EQ(m_notifier.boxes,
              (std::vector<Box>{{"vqrlog",
                                 "ERROR: Die Einstellungsdatei " + file.string() +
                                     " ist keine gewöhnliche Datei (sondern ein Ordner, eine "
                                     "benannte Pipe oder ein Gerät); sie wird nicht gelesen.",
                                 QMessageBox::Warning, true}}));
}

}  // namespace
}  // namespace vqrlog::ui
