/*
 * Builds a one-time backup job from the saved login details and stores it among the scheduled
 * jobs. backupNow() reads the existing jobs, hands them to build() and adds the result; build()
 * itself writes nothing to the archive. Every check that fails returns before the add.
 */
#include "monitor/ImmediateBackupItem.h"

#include "common/logs/KVLogger.h"
#include "common/schedules/ScheduleJobList.h"
#include "monitor/MonitorFileTable.h"
#include "platform/Clock.h"
#include "platform/PropertyList.h"

#include <QFileInfo>

std::optional<VudizuvScheduleItem> ImmediateBackupItem::build(const QList<VudizuvScheduleItem>& schedules) {
  KVLogger::logMonitorTrace(QStringLiteral("Start of scheduleImmeadiateBackup In SchedulerController"));
  const QString loginPath = schedulerfile::pathForApplicationFile(schedulerfile::LastUserLoginDetailsFilePath);
  QString error;
  const QVariant login = platform::plist::readFile(loginPath, &error);
  // A file that reads well but does not hold a dictionary at its root is refused like an
  // unreadable one.
  if (!error.isEmpty() || login.typeId() != QMetaType::QVariantMap) return std::nullopt;
  const QVariantMap details = login.toMap();
  const auto text = [&details](const char* key) { return details.value(QLatin1String(key)).toString(); };

  const bool firstBrand = VudizuvScheduleItem::isVudizuvApplication();
  VudizuvScheduleItem item;
  item.setFrequency(VudizuvScheduleItem::Once);
  item.setScheduleTime(platform::Clock::now().addSecs(kDelaySeconds));
  item.setScheduleType(VudizuvScheduleItem::Backup);
  item.setStatus(VudizuvScheduleItem::Scheduled);
  item.setDisplayDesktopNotification(true);
  item.setUserAtServer(text("UserAtServer"));
  item.setUsername(text("Username"));
  item.setServerName(text("serverName"));
  // Set before the destination lookup and the loop below, which both go by this name. The key it
  // is read from depends on the running application.
  item.setVudizuvUserName(text(firstBrand ? "VudizuvUsername" : "Username"));
  item.setPassword(text("Password"));
  item.setSSL(text("SSL"));
  item.setDestination(ScheduleJobList::destinationForAccount(item.vudizuvUserName()));
  item.setQuotaServerName(text("quotaServername"));

  // Only the first job of the same account counts. Without one, the notification settings keep the
  // values of a newly made item.
  for (const VudizuvScheduleItem& job : schedules) {
    if (job.vudizuvUserName() != item.vudizuvUserName()) continue;
    item.setSendEmailNotification(job.sendEmailNotification());
    item.setEmailids(job.emailids());
    item.setNotifyOnFailure(job.notifyOnFailure());
    item.setSendLogExtract(job.sendLogExtract());
    break;
  }

  const QString backupSet = schedulerfile::backupSetPath(firstBrand ? item.vudizuvUserName() : item.username());
  if (backupSet.isEmpty() || !QFileInfo::exists(backupSet)) return std::nullopt;
  // Content that does not convert to a list counts as an empty backup set.
  if (platform::plist::readFile(backupSet).toList().isEmpty()) return std::nullopt;
  item.setProcessReferenceFile(backupSet);
  return item;
}

std::optional<VudizuvScheduleItem> ImmediateBackupItem::backupNow() {
  ScheduleJobList jobs(VudizuvScheduleItem::pathForApplicationFile(),
                       [](const QString& line) { KVLogger::logMonitorTrace(line); });
  std::optional<VudizuvScheduleItem> item = build(jobs.readAll());
  // The order matters: the item is dereferenced for the add only once it is known to exist.
  if (!item || !jobs.add(*item)) return std::nullopt;
  return item;
}
