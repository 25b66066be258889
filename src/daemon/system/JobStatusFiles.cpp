/*
 * Publishes the job's state in files shared with other processes and reads back whether a backup
 * may start. A job marks itself with setBackupStatus and takes the marks away with
 * clearBackupStatus. When that removal fails, clearOwed_ remembers it and clearOwedBackupStatus
 * tries again, until it succeeds or a new job marks the files. The account names and file paths
 * come from the context, so it must hold the right account before these calls.
 */
#include "daemon/system/JobStatusFiles.h"

#include "common/logs/KVLogger.h"
#include "common/schedules/SchedulerState.h"
#include "common/settings/SharedPropertyList.h"
#include "common/settings/StatusFiles.h"
#include "common/text/KVLocalizedString.h"
#include "daemon/job/JobState.h"
#include "daemon/system/DaemonContext.h"
#include "daemon/system/DaemonFileTable.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Both limits are in bytes, as QFileInfo::size counts them: 200 * 1024 = 204800 and 100 * 1024 =
// 102400.
constexpr qint64 kDaemonLogLimit = 204800;
constexpr qint64 kMonitorLogLimit = 102400;

}  // namespace

JobStatusFiles::JobStatusFiles(DaemonContext& context, const JobState& state,
                               std::function<bool(const QString&)> programRunning)
    : context_(context), state_(state), programRunning_(std::move(programRunning)) {}

void JobStatusFiles::writeSchedulerState(const QString& value) {
  SchedulerState::update(
      [&](const std::optional<QString>& current) -> std::optional<QString> {
        // The choice is made on the value handed to the update, not on one read earlier, so a
        // request that came in meanwhile is seen. Idle over run-now gives nullopt and the request
        // stays; any other value replaces it.
        if (value == SchedulerState::kIdle && current == SchedulerState::kRunNow) return std::nullopt;
        return value;
      },
      context_.pathForApplicationFile(daemonfile::SchedulerState));
}

bool JobStatusFiles::setBackupStatus() {
  // A debt from the last job ends here; otherwise a later clearOwedBackupStatus would remove the
  // marks this job is about to set.
  clearOwed_ = false;
  const QString user = context_.shownAccountName();
  bool ok = settings::updateSharedDictionary(
      settings::ApplicationStatus::path(),
      [&](QVariantMap& map) {
        map.insert(QStringLiteral("Schedule"), user);
        return true;
      },
      &KVLogger::logDaemonTrace);
  // The second file is updated even when the first failed, because "ok" stands last in the "&&";
  // the result is true only when both succeeded.
  if (state_.isContinuousPass())
    ok = settings::updateSharedDictionary(
             settings::ApplicationStatus::continuousBackupStatusPath(),
             [&](QVariantMap& map) {
               map.insert(QStringLiteral("CDP"), user);
               return true;
             },
             &KVLogger::logDaemonTrace) &&
         ok;
  return ok;
}

bool JobStatusFiles::clearBackupStatus() {
  // Both removals run before their results are joined, so a failure on the first file doesn't keep
  // the second from being tried. "CDP" is removed whatever kind of pass the state now reports.
  const bool schedule = settings::updateSharedDictionary(
      settings::ApplicationStatus::path(), [](QVariantMap& map) { return map.remove(QStringLiteral("Schedule")) > 0; },
      &KVLogger::logDaemonTrace);
  const bool cdp = settings::updateSharedDictionary(
      settings::ApplicationStatus::continuousBackupStatusPath(),
      [](QVariantMap& map) { return map.remove(QStringLiteral("CDP")) > 0; }, &KVLogger::logDaemonTrace);
  const bool toldBefore = clearOwed_;
  clearOwed_ = !(schedule && cdp);
  // Traced only when the debt is new: three failed tries in a row give one line, not three.
  if (clearOwed_ && !toldBefore)
    KVLogger::logDaemonTrace(QStringLiteral("The backup status marks could not be removed; they are removed as soon as "
                                            "the status files can be written."));
  return !clearOwed_;
}

bool JobStatusFiles::clearOwedBackupStatus() {
  if (!clearOwed_) return true;
  if (!clearBackupStatus()) return false;
  KVLogger::logDaemonTrace(QStringLiteral("The backup status marks of the last job are removed."));
  return true;
}

bool JobStatusFiles::mayBackUp(const QString& account) const {
  const QVariantMap status = settings::readSharedDictionary(settings::ApplicationStatus::path());
  const QString interactive = settings::ApplicationStatus::kInteractiveKey;
  // An entry for another account doesn't stand in the way, and neither does one left behind by a
  // main application that no longer runs.
  if (!status.contains(interactive) || status.value(interactive).toString() != account) return true;
  // The main application of the brand the daemon belongs to.
  return !programRunning_(isVudizuvApplication() ? QStringLiteral("ZedividivoRid") : QStringLiteral("RovudaduvoRar"));
}

void JobStatusFiles::cleanupLogFiles() {
  const auto removeWhenOver = [this](int id, qint64 limit, const QString& line) {
    const QString path = context_.pathForApplicationFile(id);
    const QFileInfo info(path);
    // A missing file or a folder is passed over. The limit itself is still allowed: 204800 bytes
    // stay, 204801 remove the whole file.
    if (!info.isFile() || info.size() <= limit) return;
    if (!line.isEmpty()) KVLogger::logDaemonTrace(line);
    QFile::remove(path);
  };
  removeWhenOver(daemonfile::DaemonTraceFilePath, kDaemonLogLimit, QString());
  removeWhenOver(daemonfile::ScheduledBackupLog, kDaemonLogLimit, QStringLiteral("Removing ScheduleBackupLog"));
  removeWhenOver(daemonfile::MonitorTraceFilePath, kMonitorLogLimit, QString());
}
