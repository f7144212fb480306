/*
 * Works out from the command line, then the environment, whether X11 would be used, and only then
 * opens a trial connection to the X server.
 */
#include "ui/display.h"

#include <cstdlib>
#include <string>

#if defined(__linux__) || defined(__FreeBSD__)
#include <xcb/xcb.h>
#endif

namespace vqrlog::ui {
namespace {

// The value of Qt's option `name` ("-platform xcb" or "-platform=xcb"), or nullptr.
const char* qtOption(int argc, char** argv, std::string_view name) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == name && i + 1 < argc) return argv[i + 1];
        // The size test keeps arg[name.size()] in range. For "-platform=xcb" the result points at
        // "xcb" inside argv, so it is null-terminated and not to be freed.
        if (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
            arg[name.size()] == '=')
            return argv[i] + name.size() + 1;
    }
    return nullptr;
}

}  // namespace

bool displayReachable(int argc, char** argv) {
#if defined(__linux__) || defined(__FreeBSD__)
    const char* platform = qtOption(argc, argv, "-platform");
    if (platform == nullptr) platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && *platform != '\0' && std::string_view(platform) != "xcb")
        return true;  // offscreen, Wayland, a list of fallbacks: Qt's own affair
    // A platform set but empty is not null: it skips the Wayland test and goes on to the X server.
    if (platform == nullptr) {
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if (wayland != nullptr && *wayland != '\0') return true;
    }
    const char* display = qtOption(argc, argv, "-display");
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    // xcb_connect returns a connection object even when it fails, so the error is queried here and
    // the object released either way.
    const bool reachable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reachable;
#else
    (void)argc;
    (void)argv;
    return true;
#endif
}

}  // namespace vqrlog::ui
