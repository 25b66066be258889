/*
 * Asks for a wake-up when the machine is about to sleep and tidies the run book after it wakes.
 * start() takes an inhibitor and connects the signal; before a sleep the handler picks a time from
 * the schedule archive, requests it and notes time and outcome in the run book, and then the
 * inhibitor is released. On waking, the request is checked against the clock and a new inhibitor
 * is taken for the next sleep.
 */
#include "daemon/launch/SleepWake.h"

#include "common/logs/KVLogger.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/settings/PreferenceKeys.h"
#include "common/text/KVLocalizedString.h"
#include "daemon/system/DaemonFileTable.h"
#include "platform/Clock.h"
#include "platform/PowerManagement.h"
#include "platform/PropertyList.h"

#include <algorithm>

namespace launch {

namespace {

constexpr qint64 kWakeAfterSleepSeconds = 40;

}  // namespace

SleepWake::SleepWake(Host& host, RunBook& run) : host_(host), run_(run) {}

SleepWake::~SleepWake() = default;

void SleepWake::start(std::unique_ptr<platform::PowerManagement> power) {
  power_ = std::move(power);
  if (!power_) return;
  power_->setWakeRequestRecordPath(host_.pathForApplicationFile(daemonfile::ApplicationRootFolderPath) +
                                   QStringLiteral("/WakeRequests.plist"));
  // The connection ends with power_, which this object owns, so the captured `this` is not used
  // after its end.
  QObject::connect(power_.get(), &platform::PowerManagement::prepareForSleep, power_.get(), [this](bool start) {
    host_.guarded(QStringLiteral("[LMode]: Statement 13"), [&] {
      if (start) {
        sleepEventHandler();
        // Released after the handler: the sleep is delayed while the inhibitor is held, and
        // letting go earlier could suspend the machine before the wake-up is requested.
        power_->releaseSleepInhibitor();
      } else {
        wakeEventHandler();
        power_->takeSleepInhibitor(applicationName(), QStringLiteral("Scheduled backups"));
      }
    });
  });
  power_->takeSleepInhibitor(applicationName(), QStringLiteral("Scheduled backups"));
}

void SleepWake::sleepEventHandler() {
  const QVariantMap preferences =
      platform::plist::readFile(host_.pathForApplicationFile(daemonfile::ApplicationPreferenceFile)).toMap();
  const QString wakeKey = settings::prefkeys::kSleepWakeupMode;
  // A missing key counts as on; a stored false turns wake-ups off.
  if (preferences.contains(wakeKey) && !preferences.value(wakeKey).toBool()) {
    run_.mDidMachineWakeUp = false;
    return;
  }

  // An archive that cannot be read gives an empty list, and the run book stays as it was.
  const QList<VudizuvScheduleItem> items =
      initWithContentsOfArchivedFile(host_.pathForApplicationFile(daemonfile::SchedulerSettingsFile), kSchedulesKey)
          .value_or(QList<VudizuvScheduleItem>{});
  if (items.isEmpty()) return;
  const QDateTime now = platform::Clock::now();
  // Stays invalid unless a time is found. At 10:00, with items at 09:00, 14:00 and 12:00 and none
  // in progress, it becomes 12:00; with one in progress it is 10:00:40, whatever the other items
  // say.
  QDateTime wake;
  QString mark, reason;
  if (std::any_of(items.begin(), items.end(),
                  [](const VudizuvScheduleItem& item) { return item.status() == VudizuvScheduleItem::InProgress; })) {
    wake = now.addSecs(kWakeAfterSleepSeconds);
    mark = QStringLiteral("FW1");
    reason = QStringLiteral("A scheduled backup is in progress");
  } else {
    // The earliest item still ahead: a wake-up for a time already past would never come.
    for (const VudizuvScheduleItem& item : items)
      if (item.scheduleTime() > now && (!wake.isValid() || item.scheduleTime() < wake)) wake = item.scheduleTime();
    mark = QStringLiteral("FW2");
    reason = QStringLiteral("The next scheduled backup");
  }
  if (!wake.isValid()) return;
  KVLogger::logDaemonTrace(mark);
  // Noted even when the request is then refused; mDidMachineWakeUp tells the two cases apart.
  run_.mNextScheduledBackup = wake;
  run_.mDidMachineWakeUp = power_ && power_->scheduleWakeUp(wake, reason, mark);
  // A granted request is traced as "[0], 1", a refused one as "[1], 0".
  KVLogger::logDaemonTrace(QString::fromLatin1(mark == QStringLiteral("FW1")
                                                   ? "Result on waking the system error code is:[%1], %2"
                                                   : "Result on waking the system 222 error code is:[%1], %2")
                               .arg(run_.mDidMachineWakeUp ? 0 : 1, 0, 16)
                               .arg(run_.mDidMachineWakeUp ? 1 : 0));
}

void SleepWake::wakeEventHandler() {
  // For a request at 12:00, waking at 11:30 clears it, while waking at 12:00:05 leaves time and
  // outcome in the run book.
  if (run_.mNextScheduledBackup.isValid() && run_.mNextScheduledBackup > platform::Clock::now()) {
    run_.mDidMachineWakeUp = false;
    run_.mNextScheduledBackup = QDateTime();
  }
}

}  // namespace launch
