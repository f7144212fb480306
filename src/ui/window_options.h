#pragma once
// The window's command line. vqrlog takes no options of its own beyond --help and --version;
// Qt's own (-platform, -style, -geometry, ...) QApplication takes out of argv itself. Help and
// usage errors are German, as in the other programs.

#include <CLI/CLI.hpp>
#include <optional>

namespace vqrlog::ui {

class WindowOptions {
  public:
    WindowOptions();

    // Before QApplication, so that they need no display: answers --help and --version. Gives
    // the exit status when the program is to end here.
    std::optional<int> answerHelpOrVersion(int argc, char** argv);

    // After QApplication has taken Qt's options out of argv: anything left is a usage error
    // (exit status 2, told on standard error).
    std::optional<int> refuseLeftOvers(int argc, char** argv);

  private:
    std::optional<int> parse(int argc, char** argv);

    CLI::App m_app;
};

}  // namespace vqrlog::ui
