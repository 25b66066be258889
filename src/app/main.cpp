#include <QApplication>

#include "app/ZedividivoRidDelegate.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/logs/KVLogger.h"
#include "common/ProgramStart.h"

#include <cstdlib>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  const std::optional<common::ProgramInfo> info = common::startProgram(QStringLiteral("ZedividivoRid"));
  if (!info) return EXIT_FAILURE;
  ZedividivoRidDelegate delegate;
  platform::setApplicationDelegate(&delegate);

  KVLogger::logInteractiveTrace(QStringLiteral("Start of ZedividivoRid (") + info->displayName + QStringLiteral(")"));
  const int status = app.exec();
  KVLogger::logInteractiveTrace(QStringLiteral("Exit of ZedividivoRid"));
  KVBackupProgressLogger::progressLogger().logInteractiveTrace(QString(), true);
  platform::setApplicationDelegate(nullptr);
  return status;
}
