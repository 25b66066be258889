#include <QApplication>

#include "daemon/VudizuvDaemonDelegate.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/logs/KVLogger.h"
#include "common/ProgramStart.h"
#include "common/desktop/SizeHandOffResponder.h"
#include "common/settings/ApplicationFilePath.h"
#include "widgets/ScrollBarVariantObserver.h"
#include "widgets/WidgetFlavour.h"

#include <QTimer>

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
  // The main application's size requests for its backup set, looked at every two seconds.
  SizeHandOffResponder sizeHandOff(
      settings::applicationFilePath(QStringLiteral("BackupsetSizeFlagPath"), settings::PathForm::Standardized),
      [](const QString& account) {
        return settings::applicationFilePath(QStringLiteral("BackupsetSizePath"), settings::PathForm::UserStandardized,
                                             account);
      });
  QTimer sizeHandOffTimer;
  QObject::connect(&sizeHandOffTimer, &QTimer::timeout, &sizeHandOff, &SizeHandOffResponder::poll);
  sizeHandOffTimer.start(2000);
  const int status = app.exec();
  KVLogger::logDaemonTrace(QStringLiteral("Exit of VudizuvDaemon"));
  KVBackupProgressLogger::progressLogger().logDaemonTrace(QString(""), true);
  platform::setApplicationDelegate(nullptr);
  return status;
}
