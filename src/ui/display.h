#pragma once
// Whether the window can be shown at all. Qt ends the program with abort() and an English
// message when its platform finds no display; the window checks first and says so in German.

#include <string_view>

namespace vqrlog::ui {

inline constexpr std::string_view kNoDisplayMessage =
    "vqrlog: Keine grafische Anzeige gefunden: DISPLAY ist nicht gesetzt, oder der X-Server "
    "antwortet nicht. Das Fenster braucht eine Anzeige; ohne eine importiert vqrlog-import.";

// False only when Qt would take its X11 platform (no -platform option or QT_QPA_PLATFORM naming
// another, no Wayland session) and no X server answers at the display argv or DISPLAY names.
// Always true where the window is not shown through X11.
bool displayReachable(int argc, char** argv);

}  // namespace vqrlog::ui
