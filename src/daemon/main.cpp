#include <QApplication>

#include "daemon/DaemonScriptCommands.h"
#include "daemon/VudizuvDaemonController.h"
#include "daemon/VudizuvDaemonDelegate.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/logs/KVLogger.h"
#include "common/ProgramStart.h"
#include "common/settings/ApplicationFilePath.h"
#include "platform/System.h"
#include "widgets/AlertPresenter.h"
#include "widgets/ScrollBarVariantObserver.h"
#include "widgets/WidgetFlavour.h"

#include <cstdlib>

int main(int argc, char* argv[]) {
  // Started before the desktop is there (by the user's service manager), the daemon has no
  // display to connect to: it runs on the platform without windows then, and its questions take
  // the answer that changes nothing.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "minimal");
  QApplication app(argc, argv);
  widgets::setFlavour(widgets::Flavour::Daemon);
  const std::optional<common::ProgramInfo> info = common::startProgram(QStringLiteral("VudizuvDaemon"));
  if (!info) return EXIT_FAILURE;
  widgets::installAlertPresenter();
  const auto scrollBarVariantObserver = widgets::observeScrollBarVariantChanges();
  VudizuvDaemonDelegate delegate;
  platform::setApplicationDelegate(&delegate);

  VudizuvDaemonController controller{VudizuvDaemonController::System{}};
  DaemonScriptCommands commands(&controller);
  switch (commands.registerOnSessionBus()) {
    case DaemonScriptCommands::Registration::NameTaken:
      // Another daemon serves this state folder (the user unit and the autostart entry may both
      // start one): this one leaves it alone.
      platform::setApplicationDelegate(nullptr);
      return EXIT_SUCCESS;
    case DaemonScriptCommands::Registration::NoBus:
      KVLogger::logDaemonTrace(QStringLiteral("No session bus: the script commands are not offered"));
      break;
    case DaemonScriptCommands::Registration::Registered:
      break;
  }

  KVLogger::logDaemonTrace(QStringLiteral("Start of VudizuvDaemon (") + info->displayName +
                           QStringLiteral(") for ") + platform::system::currentConsoleUserName());
  controller.awakeFromNib();
  const int status = app.exec();
  KVLogger::logDaemonTrace(QStringLiteral("Exit of VudizuvDaemon"));
  KVBackupProgressLogger::progressLogger().logDaemonTrace(QString(""), true);
  platform::setApplicationDelegate(nullptr);
  return status;
}
