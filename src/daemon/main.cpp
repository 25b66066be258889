#include <QApplication>

#include "daemon/VudizuvDaemonDelegate.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/logs/KVLogger.h"
#include "common/ProgramStart.h"
#include "widgets/ScrollBarVariantObserver.h"
#include "widgets/WidgetFlavour.h"

#include <cstdlib>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  widgets::setFlavour(widgets::Flavour::Daemon);
  const std::optional<common::ProgramInfo> info = common::startProgram(QStringLiteral("VudizuvDaemon"));
  if (!info) return EXIT_FAILURE;
  const auto scrollBarVariantObserver = widgets::observeScrollBarVariantChanges();
  VudizuvDaemonDelegate delegate;
  platform::setApplicationDelegate(&delegate);

  KVLogger::logDaemonTrace(QStringLiteral("Start of VudizuvDaemon (") + info->displayName + QStringLiteral(")"));
  const int status = app.exec();
  KVLogger::logDaemonTrace(QStringLiteral("Exit of VudizuvDaemon"));
  KVBackupProgressLogger::progressLogger().logDaemonTrace(QString(""), true);
  platform::setApplicationDelegate(nullptr);
  return status;
}
