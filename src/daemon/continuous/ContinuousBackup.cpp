#include "daemon/continuous/ContinuousBackup.h"

#include "common/logs/KVLogger.h"
#include "common/network/OnlineLogController.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/schedules/ScheduleTimes.h"
#include "common/settings/ContinuousBackupSettings.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "common/tool/TransferTool.h"
#include "daemon/engines/RunControl.h"
#include "daemon/launch/JobStart.h"
#include "daemon/schedule/AccountService.h"
#include "daemon/schedule/Scheduler.h"
#include "daemon/system/DaemonFileTable.h"
#include "daemon/system/DaemonLife.h"
#include "daemon/system/JobStatusFiles.h"
#include "daemon/system/QuotaFile.h"
#include "platform/Clock.h"
#include "platform/ClockTimer.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/PropertyList.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>

#include <algorithm>

namespace {

const QString kBackupsDatabaseFolder = QStringLiteral("Backups.backupdb");
const QString kContinuousKind = QStringLiteral("Continuous_Backup");

// The pass interval of a "Frequency" value, in seconds.
int intervalFor(int frequency) { return frequency == 1 ? 30 : 60 * frequency; }

bool isValidInterval(int interval) { return interval >= 1 && interval <= 3600; }

QString withName(QString text, const QString& name) { return text.replace(QStringLiteral("%@"), name); }

}  // namespace

ContinuousBackup::ContinuousBackup(const Parts& parts)
    : context_(parts.context),
      state_(parts.state),
      launch_(parts.launch),
      run_(parts.run),
      accounts_(parts.accounts),
      status_(parts.status),
      quota_(parts.quota),
      life_(parts.life),
      cdpTimer_(std::make_unique<platform::ClockTimer>()) {
  QObject::connect(cdpTimer_.get(), &platform::ClockTimer::timeout,
                   [this] { life_.guarded(QString(), [this] { startCDPBackup(); }); });
  watcher_.setDelegate(&events_);
}

ContinuousBackup::~ContinuousBackup() { watcher_.stopMonitoringThread(); }

void ContinuousBackup::trace(const QString& line) { KVLogger::logDaemonTrace(line); }

QString ContinuousBackup::cdpStateFilePathForUser(const QString& account) {
  return context_.applicationFile(daemonfile::CDPFilePath, account);
}

void ContinuousBackup::initializeCDP() {
  const QVariantMap lastLogin =
      platform::plist::readDictionary(context_.applicationFile(daemonfile::LastUserLoginDetailsFilePath, {}));
  const QString account = lastLogin.value(QStringLiteral("VudizuvUsername")).toString();
  const QString backupSetFile = context_.applicationFile(daemonfile::BackupsetPath, account);
  const QStringList backupSet = platform::plist::readFile(backupSetFile).toStringList();
  const QVariantMap settings = platform::plist::readDictionary(cdpStateFilePathForUser(account));
  const int enabled = settings.value(QStringLiteral("Enabled")).toInt();
  // Only a TAV account ever runs a pass: for any other the watcher would only fill its queue.
  const bool tav =
      !account.isEmpty() && QFileInfo::exists(context_.applicationFile(daemonfile::TavUserDetails, account));

  if (backupSet.isEmpty() || enabled == 0 || !tav) {
    cdpPreviousSelectionState_ = 0;
    cdpPreviousTimeInterval_ = 0;
    stopCDP();
    return;
  }
  const int interval = intervalFor(settings.value(QStringLiteral("Frequency")).toInt());
  const QString modified = QFileInfo(backupSetFile).lastModified().toString(Qt::ISODateWithMs);

  if (previousCDPUser_ == account) {
    if (interval == cdpPreviousTimeInterval_ && modified == lmdOfBackupSetFile_) return;
    if (!isValidInterval(interval)) return;
    stopCDP();
    lmdOfBackupSetFile_ = modified;
    trace(QStringLiteral("STARTMonitoring --:%1; %2").arg(interval).arg(cdpPreviousTimeInterval_));
    startWatching(backupSet, interval);
    cdpPreviousSelectionState_ = enabled;
    cdpPreviousTimeInterval_ = interval;
    return;
  }

  // Another account (or the first start): what was collected for the previous one is dropped.
  cdpPreviousSelectionState_ = 0;
  cdpPreviousTimeInterval_ = 0;
  if (!previousCDPUser_.isEmpty()) stopCDP();
  // The running pass is cancelled; its run ends on its own, the main thread does not wait for it.
  if (state_.isContinuousPass()) run_.cancel(QStringLiteral("CDP"));
  state_.setJobInHand(false);
  state_.setContinuousPass(false);
  filesToBackup_.dataArray();
  cdpBackupFiles_.clear();
  if (!isValidInterval(interval)) return;
  lmdOfBackupSetFile_ = modified;
  previousCDPUser_ = account;
  trace(QStringLiteral("STARTMonitoring ********:%1; %2").arg(interval).arg(cdpPreviousTimeInterval_));
  startWatching(backupSet, interval);
  cdpPreviousSelectionState_ = enabled;
  cdpPreviousTimeInterval_ = interval;
}

void ContinuousBackup::startWatching(const QStringList& backupSet, int interval) {
  cdpTimer_->start(qint64(interval) * 1000, true);
  watcher_.addPaths(backupSet);
  watcher_.setExcludeFiles({QStringLiteral(".DS_Store")});
  // The daemon's own folder may lie inside the backup set: its writes (traces, session logs,
  // run lists) are no user's changes and would otherwise come back with every pass.
  watcher_.setExcludeAbsPathList({context_.applicationFile(daemonfile::ApplicationRootFolderPath, {})});
  watcher_.startMonitoringThread();
  watching_ = true;
}

void ContinuousBackup::stopCDP() {
  cdpTimer_->stop();
  if (!watching_) return;
  // The reader ends before its paths go, so no event passes an empty watch list.
  watcher_.stopMonitoringThread();
  watcher_.addPaths({});
  watching_ = false;
  trace(QStringLiteral("stopMonitoring while switching to another a/c 1"));
}

void ContinuousBackup::fileChanged(const FSData& data) {
  switch (data.type()) {
    case 0:
    case 4:
      if (!data.path1().contains(kBackupsDatabaseFolder)) queueChange(data.path1());
      return;
    case 3:
    case 11:
      // Also a hidden temporary renamed onto a name with its extension (".a.txt.tmp1" -> "a.txt"),
      // an editor's save: the rename is the only event of the saved file, and the temporary's
      // own queued path is gone by the pass, so the save is sent once, under its name.
      if (!data.path2().contains(kBackupsDatabaseFolder)) queueChange(data.path2());
      return;
    default:
      return;
  }
}

void ContinuousBackup::queueChange(const QString& path) {
  // Asked before the path is queued: once the path can be seen in the queue, so can the request.
  if (filesToBackup_.count() == 0)
    QMetaObject::invokeMethod(
        cdpTimer_.get(), [this] { changeQueued(); }, Qt::QueuedConnection);
  filesToBackup_.pushDataAtEnd(path);
}

void ContinuousBackup::changeQueued() {
  // The passes come at a fixed interval; a change that came just after one would wait the whole
  // interval and then the next pass's preparation on top of it.
  if (!watching_ || !cdpTimer_->isActive() || cdpPreviousTimeInterval_ <= 0) return;
  const qint64 now = platform::Clock::currentMSecsSinceEpoch();
  const qint64 due = now + qint64(cdpPreviousTimeInterval_) * 1000 - kPassLeadMs;
  if (cdpTimer_->dueTime() > due) cdpTimer_->start(std::max<qint64>(0, due - now), true);
}

QStringList ContinuousBackup::filterBackupSetForCDP(const QStringList& paths) {
  QStringList kept;
  for (const QString& path : paths) {
    const platform::filenames::Status status = platform::filenames::status(path);
    if (status.exists && !status.isFolder && status.size <= kMaximumFileSize) kept.append(path);
  }
  return kept;
}

bool ContinuousBackup::checkAnyScheduleJobNow() {
  const auto items = initWithContentsOfArchivedFile(context_.applicationFile(daemonfile::SchedulerSettingsFile, {}),
                                                    kSchedulesKey, [this](const QString& line) { trace(line); });
  if (!items) return false;
  const QDateTime now = platform::Clock::now();
  for (const VudizuvScheduleItem& item : *items) {
    const qint64 minutes = scheduletimes::wholeMinutes(now, item.scheduleTime());
    if (minutes >= 1 && minutes <= 4) return true;
  }
  return false;
}

QString ContinuousBackup::createLogForCDPOperation(const QString& account) {
  const QString folder =
      context_.applicationFile(daemonfile::ApplicationRootFolderPath, {}) + QStringLiteral("/SessionLogs/");
  const QString fresh = KVLogger::constructSessionFileNameForOperation(11);
  const QString freshDay = fresh.mid(fresh.indexOf(QLatin1Char(' ')) + 1).chopped(9);
  QString name = fresh;
  for (const QString& entry : platform::filenames::entries(folder).value_or(QStringList())) {
    const qsizetype blank = entry.indexOf(QLatin1Char(' '));
    if (entry.startsWith(QLatin1Char('.')) || blank < 0) continue;
    const QString date = entry.mid(blank + 1);
    if (entry.left(blank) == kContinuousKind && date.size() >= 9 && date.chopped(9) == freshDay) {
      name = entry;
      break;
    }
  }
  const QString path = folder + name;
  KVLogger::writeSessionLog(QStringLiteral("--------------------------------------------------\n"), path);
  KVLogger::writeSessionLog(withName(QStringLiteral("Successfully logged on to '%@' account"), account), path);
  return path;
}

void ContinuousBackup::spill(const QString& account) {
  const QString path = context_.applicationFile(daemonfile::CDPTempFile, account);
  const QByteArray text = cdpBackupFiles_.join(QLatin1Char('\n')).toUtf8();
  cdpBackupFiles_.clear();
  QString error;
  const bool written = QFileInfo::exists(path) ? platform::appendToFile(path, "\n" + text, &error)
                                               : platform::writeFileAtomically(path, text, &error);
  if (!written) trace(QStringLiteral("The changed files could not be kept aside: ") + error);
}

void ContinuousBackup::takeSpilledFiles(const QString& account) {
  const QString path = context_.applicationFile(daemonfile::CDPTempFile, account);
  if (!QFileInfo::exists(path)) return;
  QString error;
  const QByteArray bytes = platform::readWholeFile(path, &error);
  if (!error.isEmpty()) return;
  QFile::remove(path);
  for (const QString& line : QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    cdpBackupFiles_.append(line);
  }
}

void ContinuousBackup::startCDPBackup() {
  // A pass brought forward for a change puts the ticks back at the regular interval from here.
  const qint64 period = qint64(cdpPreviousTimeInterval_) * 1000;
  if (cdpTimer_->isActive() && period > 0 && cdpTimer_->interval() != period) cdpTimer_->start(period, true);

  const QVariantMap lastLogin =
      platform::plist::readDictionary(context_.applicationFile(daemonfile::LastUserLoginDetailsFilePath, {}));
  const QString account = lastLogin.value(QStringLiteral("VudizuvUsername")).toString();
  if (account.isEmpty() || !QFileInfo::exists(context_.applicationFile(daemonfile::TavUserDetails, account))) return;

  Pass pass;
  pass.account = account;
  pass.executorPath = transfertool::executerPathTAV();
  pass.portArgument = QStringLiteral("--port=443");
  // Folders the watch limit left unwatched are walked instead; file times are the system's.
  watcher_.rescanUnwatchedFolders();
  watcher_.setLastPassTime(QDateTime::currentDateTimeUtc());
  cdpBackupFiles_.append(filesToBackup_.dataArray());

  if (state_.isJobInHand()) {
    if (cdpBackupFiles_.size() > 999) spill(account);
    return;
  }
  if (checkAnyScheduleJobNow()) {
    state_.setJobInHand(false);
    state_.setContinuousPass(false);
    return;
  }
  trace(QStringLiteral("mIsRunning: In startCDPBackup:%1").arg(int(state_.isJobInHand())));
  takeSpilledFiles(account);
  cdpBackupFiles_.removeDuplicates();
  if (cdpBackupFiles_.isEmpty()) {
    trace(QStringLiteral("NO Item in mCDPBackupFiles"));
    return;
  }
  pass.paths = filterBackupSetForCDP(cdpBackupFiles_);
  if (pass.paths.isEmpty()) {
    trace(QStringLiteral("NO Item in mSelectedFilePaths"));
    cdpBackupFiles_.clear();
    return;
  }
  // The session record's start time.
  OnlineLogController::sharedOnlineLogController().setOperationStartTime(
      QLocale::c().toString(platform::Clock::now(), QStringLiteral("MM/dd/yyyy hh:mm:ss AP")));
  if (!status_.mayBackUp(account)) {
    trace(QStringLiteral("shouldExecuteBackup: NO"));
    return;
  }
  takeAccount(lastLogin);
  trace(QStringLiteral("---gVudizuvUserName:") + account);
  pass.sessionFile = createLogForCDPOperation(account);

  if (accounts_.checkContinuousAccount(state_.job)) {
    state_.setContinuousPass(true);
    state_.setJobInHand(true);
    trace(QStringLiteral("From startCDPBackup - ExecuteBackup"));
    cdpBackupFiles_.clear();
    previousCDPUser_ = account;
    const auto [first, second] = schedule::Scheduler::bandwidthFileOptions(account);
    state_.bandwidthFiles = {first, second};
    executeBackup(pass);
    return;
  }
  checkFailed(account, pass.sessionFile);
}

void ContinuousBackup::takeAccount(const QVariantMap& lastLogin) {
  context_.setAccountNames(lastLogin.value(QStringLiteral("VudizuvUsername")).toString(),
                           lastLogin.value(QStringLiteral("DerivudUserName")).toString());
  // A pass is a job of its own (no scheduled item): nothing of the last job is carried over.
  // The quota server stays the one the daemon last learned: a pass's check looks up only the
  // transfer server.
  ScheduledJob& job = state_.job;
  const QString quotaServer = job.quotaServerName;
  job = ScheduledJob{};
  job.quotaServerName = quotaServer;
  job.account = context_.shownAccountName();
  job.login = context_.transferLogin();
  job.password = decryptedString(lastLogin.value(QStringLiteral("VudizuvPassword")).toString());
  job.userAtServer = lastLogin.value(QStringLiteral("UserAtServer")).toString();
  job.serverName = lastLogin.value(QStringLiteral("serverName")).toString();
}

void ContinuousBackup::executeBackup(const Pass& pass) { startPass(state_, launch_, pass); }

void ContinuousBackup::startPass(JobState& state, launch::JobStart& launch, const Pass& pass) {
  // The pass's job as its account check left it, with its own session log.
  ScheduledJob job = state.job;
  job.tav = true;  // passes are for TAV accounts only
  job.sessionFile = pass.sessionFile;
  job.destination = launch.destinationFor(job.login);
  launch.readCutOff(job);
  state.executorPath = pass.executorPath;
  state.run.mSelectedFilePaths = pass.paths;
  launch.executeBackup(job);
}

void ContinuousBackup::checkFailed(const QString& account, const QString& sessionFile) {
  // The account is not valid; its used quota is the one of its quota file.
  JobRecord& record = state_.record;
  record.isValidUser = false;
  record.mUsedQuota = quota_.details().value(QStringLiteral("USEDQUOTASIZE")).toDouble();
  record.userNameForValidAccount = account;
  const QString output =
      QString::fromUtf8(platform::readWholeFile(context_.applicationFile(daemonfile::SchedulerLoginInfo, {})));
  if (output.isEmpty()) {
    state_.setJobInHand(false);
    return;
  }
  const auto report = [&](const QString& message) {
    trace(message);
    KVLogger::logDaemonSession(message);
    KVLogger::writeSessionLog(message, sessionFile);
  };
  if (output.contains(QLatin1String(transfertool::kAccountMaintenance))) {
    report(withName(QStringLiteral("Failed to login to '%@' account. Reason: Your account is under maintenance"),
                    account));
  } else if (output.contains(QLatin1String(transfertool::kProtocolMismatch))) {
    report(QStringLiteral("You are currently using an older version of the application. Download and install the "
                          "latest version from ") +
           QUrl(localizedString(QStringLiteral("ServiceURL"))).host());
    trace(QStringLiteral("sendNotificationReports C01"));
    state_.setJobInHand(false);
    cdpBackupFiles_.clear();
    // The daemon ends so that the updated one is started; the reports get 11 s to go out.
    platform::ClockTimer::singleShot(11000, cdpTimer_.get(), [this] { life_.endProcess(0); });
    return;
  } else if (output.contains(QLatin1String(transfertool::kAccountCancelled))) {
    settings::ContinuousBackupSettings::update(account, false, [this](const QString& line) { trace(line); });
    report(
        withName(QStringLiteral("Failed to login to '%@' account. Reason: Your account has been cancelled"), account));
    removeFromLoggedInList(account);
    trace(QStringLiteral("sendNotificationReports C02"));
  } else {
    report(withName(QStringLiteral("Failed to login to '%@' account. Possible reason: Ensure that you do not have an "
                                   "intermittent internet connection."),
                    account));
    trace(QStringLiteral("sendNotificationReports C5"));
  }
  cdpBackupFiles_.clear();
  state_.setJobInHand(false);
}

void ContinuousBackup::removeFromLoggedInList(const QString& account) {
  const QString path = context_.applicationFile(daemonfile::LoggedInUserNamesListPath, {});
  if (!QFileInfo::exists(path)) return;
  QStringList names = QString::fromUtf8(platform::readWholeFile(path)).split(QLatin1Char('\n'));
  // By its exact name: another account whose name holds this one stays.
  if (names.removeAll(account) > 0) platform::writeFileAtomically(path, names.join(QLatin1Char('\n')).toUtf8());
}
