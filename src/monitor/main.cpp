#include <QApplication>

#include "monitor/VudizuvMonitorController.h"
#include "monitor/VudizuvMonitorDelegate.h"
#include "monitor/VudizuvMonitorStatusItem.h"
#include "common/logs/KVLogger.h"
#include "common/ProgramStart.h"
#include "widgets/AlertPresenter.h"
#include "widgets/ScrollBarVariantObserver.h"
#include "widgets/WidgetFlavour.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// "--help" prints what the program is and ends at once, before anything needs a display, the
// session bus or the string table: anyone can see that the installed program starts.
bool printedHelp(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") != 0 && std::strcmp(argv[i], "-h") != 0) continue;
    std::fputs(
        "Usage: VudizuvMonitor [--help]\n"
        "The backup client's status-area monitor. It registers itself as a login item.\n"
        "\n"
        "Environment:\n"
        "  VUDIZUV_BRAND   the brand: vudizuv (default) or derivud\n"
        "  VUDIZUV_BUNDLE  a resource folder to use instead of the brand's one beside the program\n"
        "  VUDIZUV_ROOT    a folder to keep all state in (support files and home folder)\n",
        stdout);
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (printedHelp(argc, argv)) return EXIT_SUCCESS;
  QApplication app(argc, argv);
  // The monitor lives in the status area: closing one of its windows never ends it.
  app.setQuitOnLastWindowClosed(false);
  widgets::setFlavour(widgets::Flavour::MainApplication);
  const std::optional<common::ProgramInfo> info = common::startProgram(QStringLiteral("VudizuvMonitor"));
  if (!info) return EXIT_FAILURE;
  widgets::installAlertPresenter();
  const auto scrollBarVariantObserver = widgets::observeScrollBarVariantChanges();
  VudizuvMonitorDelegate delegate;
  platform::setApplicationDelegate(&delegate);

  KVLogger::logMonitorTrace(QStringLiteral("Start of VudizuvMonitor (") + info->displayName + QStringLiteral(")"));
  int status = EXIT_SUCCESS;
  {
    VudizuvMonitorController controller;
    controller.awakeFromNib();
    VudizuvMonitorStatusItem statusItem(&controller);
    status = app.exec();
  }
  KVLogger::logMonitorTrace(QStringLiteral("Exit of VudizuvMonitor"));
  platform::setApplicationDelegate(nullptr);
  return status;
}
