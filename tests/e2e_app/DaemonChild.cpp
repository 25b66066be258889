/*
 * Rewrites the schedule archive through the program's own archive functions, and drives the daemon
 * through a QProcess that the caller owns.
 */
#include "DaemonChild.h"

#include "TestSupport.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/schedules/VudizuvScheduleItem.h"
#include "platform/Clock.h"

#include <csignal>

namespace e2e {

bool moveSchedulesAway() {
  const QString path = VudizuvScheduleItem::pathForApplicationFile();
  QList<VudizuvScheduleItem> items =
      initWithContentsOfArchivedFile(path, kSchedulesKey).value_or(QList<VudizuvScheduleItem>{});
  // An archive that yields no value counts as empty too, so it is left as it is.
  if (items.isEmpty()) return false;
  for (VudizuvScheduleItem& item : items) item.setScheduleTime(platform::Clock::now().addSecs(12 * 3600));
  return writeToArchivedFile(items, path, kSchedulesKey);
}

bool startDaemon(QProcess& daemon) {
  daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  daemon.setStandardOutputFile(QProcess::nullDevice());
  daemon.start(QStringLiteral(VZ_BIN_DIR "/VudizuvDaemon"), {});
  return daemon.waitForStarted();
}

void stopDaemon(QProcess& daemon) {
  // A process that is not running has the id 0, and kill(0, SIGTERM) would signal the test's own
  // process group.
  if (daemon.state() == QProcess::NotRunning) return;
  ::kill(pid_t(daemon.processId()), SIGTERM);
  if (!daemon.waitForFinished(vztest::kRunBoundMs)) {
    daemon.kill();
    daemon.waitForFinished(5000);
  }
}

}  // namespace e2e
