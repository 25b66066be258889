#include <QCoreApplication>

#include "agent/VPWebManagementDelegate.h"
#include "agent/WMController.h"
#include "common/logs/KVLogger.h"
#include "common/text/KVLocalizedString.h"
#include "common/network/NetworkTrust.h"
#include "common/ProgramStart.h"
#include "platform/Alerts.h"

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
        "Usage: VPWebManagement [--help]\n"
        "The backup client's web-management agent: carries out what is asked on the service's\n"
        "web site. Started by the user's service manager.\n"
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
  QCoreApplication app(argc, argv);
  const std::optional<common::ProgramInfo> info = common::startProgram(QStringLiteral("VPWebManagement"));
  if (!info) return EXIT_FAILURE;
  // The agent has no windows: a question it asks takes the answer that changes nothing.
  platform::setAlertPresenter(&platform::answerWithoutDisplay);
  VPWebManagementDelegate delegate;
  platform::setApplicationDelegate(&delegate);
  common::installTrustedAuthorities();

  KVLogger::logMsg(QStringLiteral("Start of VPWebManagement (") + info->displayName + QStringLiteral(")"), KVLogInformation, KVLocalizedPath(QStringLiteral("WebManagementTraceFilePath")));
  int status = 0;
  {
    WMController controller;
    controller.start();
    status = app.exec();
  }
  KVLogger::logMsg(QStringLiteral("Exit of VPWebManagement"), KVLogInformation, KVLocalizedPath(QStringLiteral("WebManagementTraceFilePath")));
  platform::setApplicationDelegate(nullptr);
  return status;
}
