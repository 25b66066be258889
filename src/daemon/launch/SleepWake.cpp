// Sleep and wake: while it runs the daemon holds a "delay" sleep inhibitor of logind, so that
// before the machine sleeps it can ask for a wake-up for the running or the next scheduled job;
// it then lets the sleep go on. After the wake it takes a new inhibitor.
#include "common/schedules/ScheduleArchive.h"
#include "common/settings/PreferenceKeys.h"
#include "daemon/VudizuvDaemonController.h"
#include "platform/Clock.h"
#include "platform/PowerManagement.h"
#include "platform/PropertyList.h"

#include <algorithm>

namespace {

QString text(const char* latin1) { return QString::fromLatin1(latin1); }

constexpr qint64 kWakeAfterSleepSeconds = 40;

}  // namespace

void VudizuvDaemonController::startPowerManagement() {
  power_ = system_.powerManagement ? system_.powerManagement() : std::make_unique<platform::PowerManagement>();
  if (!power_) return;
  power_->setWakeRequestRecordPath(pathForApplicationFile(daemonfile::ApplicationRootFolderPath) +
                                   QStringLiteral("/WakeRequests.plist"));
  connect(power_.get(), &platform::PowerManagement::prepareForSleep, this, [this](bool start) {
    guarded(text("[LMode]: Statement 13"), [&] {
      if (start) {
        sleepEventHandler();
        power_->releaseSleepInhibitor();
      } else {
        wakeEventHandler();
        power_->takeSleepInhibitor(applicationName(), text("Scheduled backups"));
      }
    });
  });
  power_->takeSleepInhibitor(applicationName(), text("Scheduled backups"));
}

void VudizuvDaemonController::sleepEventHandler() {
  const QVariantMap preferences =
      platform::plist::readFile(pathForApplicationFile(daemonfile::ApplicationPreferenceFile)).toMap();
  const QString wakeKey = settings::prefkeys::kSleepWakeupMode;
  if (preferences.contains(wakeKey) && !preferences.value(wakeKey).toBool()) {
    mRun.mDidMachineWakeUp = false;
    return;
  }

  const QList<VudizuvScheduleItem> items =
      initWithContentsOfArchivedFile(schedulesArchivePath(), kSchedulesKey).value_or(QList<VudizuvScheduleItem>{});
  if (items.isEmpty()) return;
  const QDateTime now = platform::Clock::now();
  QDateTime wake;
  QString mark, reason;
  if (std::any_of(items.begin(), items.end(),
                  [](const VudizuvScheduleItem& item) { return item.status() == VudizuvScheduleItem::InProgress; })) {
    wake = now.addSecs(kWakeAfterSleepSeconds);
    mark = text("FW1");
    reason = text("A scheduled backup is in progress");
  } else {
    // The earliest item still ahead: a wake-up for a time already past would never come.
    for (const VudizuvScheduleItem& item : items)
      if (item.scheduleTime() > now && (!wake.isValid() || item.scheduleTime() < wake)) wake = item.scheduleTime();
    mark = text("FW2");
    reason = text("The next scheduled backup");
  }
  if (!wake.isValid()) return;
  trace(mark);
  mRun.mNextScheduledBackup = wake;
  mRun.mDidMachineWakeUp = power_ && power_->scheduleWakeUp(wake, reason, mark);
  trace(QString::fromLatin1(mark == text("FW1") ? "Result on waking the system error code is:[%1], %2"
                                            : "Result on waking the system 222 error code is:[%1], %2")
            .arg(mRun.mDidMachineWakeUp ? 0 : 1, 0, 16)
            .arg(mRun.mDidMachineWakeUp ? 1 : 0));
}

void VudizuvDaemonController::wakeEventHandler() {
  if (mRun.mNextScheduledBackup.isValid() && mRun.mNextScheduledBackup > platform::Clock::now()) {
    mRun.mDidMachineWakeUp = false;
    mRun.mNextScheduledBackup = QDateTime();
  }
}
