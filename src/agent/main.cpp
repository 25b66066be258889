#include <QCoreApplication>

#include "agent/VPWebManagementDelegate.h"
#include "common/text/KVLocalizedString.h"
#include "common/logs/KVLogger.h"
#include "common/ProgramStart.h"

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const common::ProgramInfo info = common::startProgram(QStringLiteral("VPWebManagement"));
  VPWebManagementDelegate delegate;
  platform::setApplicationDelegate(&delegate);

  KVLogger::logMsg(QStringLiteral("Start of VPWebManagement (") + info.displayName + QStringLiteral(")"), KVLogInformation, KVLocalizedPath(QStringLiteral("WebManagementTraceFilePath")));
  const int status = app.exec();
  KVLogger::logMsg(QStringLiteral("Exit of VPWebManagement"), KVLogInformation, KVLocalizedPath(QStringLiteral("WebManagementTraceFilePath")));
  platform::setApplicationDelegate(nullptr);
  return status;
}
