/*
 * Reads the window's command line in two passes over one CLI11 app. The first runs before
 * QApplication and lets unknown arguments pass; the second sees what Qt has left in argv and
 * refuses them. Both go through the same parse, which gives an exit status to end with, or nothing
 * when the program is to go on.
 */
#include "ui/window_options.h"

#include <fmt/format.h>

#include "app/command_line.h"
#include "app/exit_status.h"
#include "app/settings.h"

namespace vqrlog::ui {

WindowOptions::WindowOptions()
    : m_app(
          "Öffnet das Fenster, das die Logdateien eines Monats (Zugriffe PA, Benutzer PU, "
          "Verbindungen PC, Fehler PE) des Proxyservers in die Datenbank importiert.",
          "vqrlog") {
    useGermanCommandLine(m_app, "vqrlog " VQRLOG_VERSION);
    m_app.footer(fmt::format(
        "Datenbank und Logordner stehen zu Beginn aus AccessDB und Logpath von {}, Monat und "
        "Jahr auf dem Vormonat. Dazu nimmt das Fenster die Optionen von Qt (-platform, -style, "
        "-geometry, ...).\n"
        "Exit-Status: 0 Fenster geschlossen, 1 die Ländereinstellung liest Daten nicht mit dem "
        "Tag zuerst, 2 falscher Aufruf, 3 keine grafische Anzeige.",
        kSettingsFile));
}

std::optional<int> WindowOptions::parse(int argc, char** argv) {
    try {
        m_app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11's own codes for a fault are 100 and up; scripts expect 2 for a wrong call.
        return m_app.exit(e) == 0 ? 0 : kExitUsage;
    }
    return std::nullopt;
}

std::optional<int> WindowOptions::answerHelpOrVersion(int argc, char** argv) {
    m_app.allow_extras(true);  // Qt's options, which only QApplication knows
    return parse(argc, argv);
}

std::optional<int> WindowOptions::refuseLeftOvers(int argc, char** argv) {
    // The app still allows extras from the first pass; without this a leftover argument would be
    // accepted silently.
    m_app.allow_extras(false);
    return parse(argc, argv);
}

}  // namespace vqrlog::ui
