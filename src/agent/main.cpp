/*
 * Starts the web-management agent and runs its event loop until it quits. A failed start-up ends
 * the program before any controller exists; otherwise the alert presenter, the delegate and the
 * certificate authorities are in place before the controller starts.
 */
#include <QCoreApplication>

#include "agent/VPWebManagementDelegate.h"
#include "agent/WMController.h"
#include "common/ProgramStart.h"
#include "common/logs/KVLogger.h"
#include "common/network/NetworkTrust.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"

#include <cstdlib>

int main(int argc, char* argv[]) {
  if (common::printedHelp(argc, argv, "VPWebManagement",
                          "The backup client's web-management agent: carries out what is asked on the service's\n"
                          "web site. Started by the user's service manager.\n"))
    return EXIT_SUCCESS;
  QCoreApplication app(argc, argv);
  const std::optional<common::ProgramInfo> info = common::startProgram(QStringLiteral("VPWebManagement"));
  if (!info) return EXIT_FAILURE;
  // The agent has no windows: a question it asks takes the answer that changes nothing.
  platform::setAlertPresenter(&platform::answerWithoutDisplay);
  VPWebManagementDelegate delegate;
  platform::setApplicationDelegate(&delegate);
  common::installTrustedAuthorities();

  KVLogger::logMsg(QStringLiteral("Start of VPWebManagement (") + info->displayName + QStringLiteral(")"),
                   KVLogInformation, localizedPath(QStringLiteral("WebManagementTraceFilePath")));
  int status = 0;
  {
    // The block destroys the controller while the application object and the delegate still exist,
    // and before the exit line is logged.
    WMController controller;
    controller.start();
    status = app.exec();
  }
  KVLogger::logMsg(QStringLiteral("Exit of VPWebManagement"), KVLogInformation,
                   localizedPath(QStringLiteral("WebManagementTraceFilePath")));
  // The delegate is a local object, so its registered pointer must be withdrawn before main
  // returns and destroys it.
  platform::setApplicationDelegate(nullptr);
  return status;
}
