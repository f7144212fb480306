// vqrlog: the window that imports one month of the proxy's logs.

#include <QApplication>
#include <cstdio>

#include "app/exit_status.h"
#include "platform/memory.h"
#include "ui/display.h"
#include "ui/frm_vqrlog_import.h"
#include "ui/window_options.h"

namespace {

// The program ends with this code when the system reads dates month first, without showing
// the window: every date of the logs would be wrong.
constexpr int kRegionalCheckFailed = vqrlog::kExitRefused;

}  // namespace

int main(int argc, char* argv[]) {
    vqrlog::platform::keepFreedMemoryForReuse();
    vqrlog::ui::WindowOptions options;
    if (const auto status = options.answerHelpOrVersion(argc, argv)) return *status;
    if (!vqrlog::ui::displayReachable(argc, argv)) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(vqrlog::ui::kNoDisplayMessage.size()),
                     vqrlog::ui::kNoDisplayMessage.data());
        return vqrlog::kExitNoDisplay;
    }
    QApplication application(argc, argv);
    if (const auto status = options.refuseLeftOvers(argc, argv)) return *status;
    vqrlog::ui::MessageBoxNotifier notifier;
    vqrlog::ui::FrmVQRLogImport window(notifier, vqrlog::ui::StartUpFacts::ofThisSystem());
    notifier.useFont(window.font());
    if (!window.Form_Load()) return kRegionalCheckFailed;
    QObject::connect(&window, &vqrlog::ui::FrmVQRLogImport::closed, &application,
                     &QCoreApplication::quit, Qt::QueuedConnection);
    window.show();
    return QApplication::exec();
}
