/*
 * Builds the process-wide parts first, then runs the controller and its tray item in an inner
 * scope around the event loop, whose exit code becomes the program's own.
 */
#include <QApplication>

#include "common/ProgramStart.h"
#include "common/logs/KVLogger.h"
#include "monitor/VudizuvMonitorController.h"
#include "monitor/VudizuvMonitorDelegate.h"
#include "monitor/VudizuvMonitorStatusItem.h"
#include "widgets/AlertPresenter.h"
#include "widgets/ScrollBarVariantObserver.h"
#include "widgets/WidgetFlavour.h"
#include "widgets/WindowPlacement.h"

#include <cstdlib>

int main(int argc, char* argv[]) {
  // A help request returns success before any QApplication exists.
  if (common::printedHelp(argc, argv, "VudizuvMonitor",
                          "The backup client's status-area monitor. It registers itself as a login item.\n"))
    return EXIT_SUCCESS;
  QApplication app(argc, argv);
  // The monitor lives in the status area: closing one of its windows never ends it.
  app.setQuitOnLastWindowClosed(false);
  widgets::setFlavour(widgets::Flavour::MainApplication);
  const std::optional<common::ProgramInfo> info = common::startProgram(QStringLiteral("VudizuvMonitor"));
  // Past this check `info` holds a value, which the start trace dereferences.
  if (!info) return EXIT_FAILURE;
  widgets::installAlertPresenter();
  // Its windows open whole on the screen, centred where the program did not place them.
  app.installEventFilter(new widgets::WindowPlacement(&app));
  const auto scrollBarVariantObserver = widgets::observeScrollBarVariantChanges();
  VudizuvMonitorDelegate delegate;
  platform::setApplicationDelegate(&delegate);

  KVLogger::logMonitorTrace(QStringLiteral("Start of VudizuvMonitor (") + info->displayName + QStringLiteral(")"));
  int status = EXIT_SUCCESS;
  {
    // Locals die in reverse order: the tray item goes before the controller it points to, and both
    // before the exit trace.
    VudizuvMonitorController controller;
    // Comes before the tray item, whose constructor at once reads the controller's menu, image and
    // tooltip.
    controller.awakeFromNib();
    VudizuvMonitorStatusItem statusItem(&controller);
    status = app.exec();
  }
  KVLogger::logMonitorTrace(QStringLiteral("Exit of VudizuvMonitor"));
  // The registered pointer is to a local of main, so it is cleared before that local dies.
  platform::setApplicationDelegate(nullptr);
  return status;
}
