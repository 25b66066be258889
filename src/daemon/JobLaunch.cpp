// The launch of a scheduled job that the due check has taken up: the session log, the shared
// files marked running, the backup set, the early ends (quota, a transfer still marked running,
// an empty backup set, a job at its cut-off time), the remote folder, the tunnel, the progress
// window and the hand-off of the backup set to the run core's list writer. Also the progress
// window's commands, the pause of a run, the reset of the run's figures before a job, the stop at
// the cut-off time and the upload of the attribute lists of Time Machine folders after a job.
#include "common/KVUtility.h"
#include "common/backupset/BackupSet.h"
#include "common/desktop/VPXattrBackupManager.h"
#include "common/logs/KVLogger.h"
#include "common/schedules/SchedulerState.h"
#include "common/settings/DaemonPreferences.h"
#include "common/settings/MultipleMacState.h"
#include "common/settings/PreferenceKeys.h"
#include "common/settings/SharedPropertyList.h"
#include "common/settings/StatusFiles.h"
#include "daemon/VudizuvDaemonController.h"
#include "daemon/database/DaemonLocalDatabase.h"
#include "daemon/windows/DaemonProgressWindow.h"
#include "daemon/launch/PrivateKeyCopy.h"
#include "daemon/launch/RunSizes.h"
#include "daemon/scheduling/LogoutState.h"
#include "platform/ClockTimer.h"
#include "platform/ComputerName.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/KeepAside.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

QString text(const char* latin1) { return QString::fromLatin1(latin1); }

// Stored and returned by destinationFor when the multiple-Mac mode is on but no folder name was
// saved. It ends in "_MAC", the suffix by which remoteListingRoot recognises a Mac's folder in the
// account's root.
const QString kMyMacFolder = QStringLiteral("MYMAC_MAC");
constexpr qint64 kDelayedStartMs = 10000;
// Interval handed to the timer that loadBackupDefaults starts for every job; each timeout runs
// updateBandwidthThrottleInfo.
constexpr qint64 kThrottleRefreshMs = 3000;

}  // namespace

// The job is captured by value, since the caller's reference may be gone when the timer fires. The
// session file is also named only then, so its name belongs to the real start and not to the
// moment of the request.
void VudizuvDaemonController::startBackupProcessAfterDelay(const ScheduledJob& job) {
  // A continuous pass is ending: the job starts 10 s later, in a session log of its own.
  platform::ClockTimer::singleShot(kDelayedStartMs, this, [this, job] {
    guarded(text("[LMode]: Statement 5"), [&] {
      // The captured job is const inside the lambda, so the new session file goes into a copy.
      ScheduledJob later = job;
      later.sessionFile = pathForApplicationFile(daemonfile::SessionLogsFolderPath) + QLatin1Char('/') +
                          KVLogger::constructSessionFileNameforOperarion(3);
      startProcessForUser(later);
    });
  });
}

// Takes up a job the due check has chosen: sets the session file and the account names, marks the
// job as running, reads the backup set and passes everything to ExecuteBackup. The file and names
// come first because the log line and the path look-ups after them belong to this account.
void VudizuvDaemonController::startProcessForUser(const ScheduledJob& job) {
  trace(text("Start of startProcessForUser:atServer:  "));
  mSessionFilePath = job.sessionFile;
  setAccountNames(job.account, job.login);
  logSessionLine(QStringLiteral("Successfully logged on to '%1' account").arg(job.account));

  mIsRunning = true;
  // stopBackupDueToCutoff tests this flag first; while it is false, a cut-off stops nothing.
  mISScheduleBackup = true;
  mRun.emailReport = true;
  isProgressActivated = false;
  writeSchedulerState(SchedulerState::kRunning);

  const QString logoutPath = pathForApplicationFile(daemonfile::LogoutStatePath);
  // Has to be done before the launch: progressWindowMayShow refuses the window when this user's
  // entry lacks the progress mark. The lambda returns false when the mark is already there,
  // because it then leaves the entry unchanged.
  if (QFileInfo::exists(logoutPath))
    logoutstate::updateEntry(logoutPath, currentUserName(), [](QVariantMap& entry) {
      if (entry.value(logoutstate::kBackupProgressState).toBool()) return false;
      entry.insert(logoutstate::kBackupProgressState, true);
      return true;
    });

  // A damaged or empty set does not stop the job here. The result stays in mRun, and
  // endsBeforeTransfer ends the job later, when the account's state is prepared for reporting it.
  readBackupSet(job.backupSetFile);

  logSessionLine(QStringLiteral("Details of Scheduled data: Scheduled Date and time : %1 Scheduled frequency : %2")
                     .arg(job.scheduledAt.toString(Qt::ISODate), job.frequency));
  logSessionLine(text("Mode : Scheduled Backup Options : Standard Mode : Compression on transmission, Mirroring ") +
                 (isAutosyncEnabledForUser(job.account) ? text(", Autosync enabled") : QString()));

  // The job's working folder: owner-only like every folder of the programs.
  if (!job.login.isEmpty()) platform::makeDirectories(pathForApplicationFile(daemonfile::ScheduleBackupFolderPath));

  mJob.scheduleStartTime = platform::Clock::now();
  // Cleared before ExecuteBackup, because an early end in there, such as endWithDamagedBackupSet,
  // writes its own error line for this job.
  KVLogger::clearErrorLogForScheduledBackup();
  ExecuteBackup(QString(), job);
  trace(text("End of startProcessForUser:atServer:  "));
}

// Leaves one of three states for endsBeforeTransfer: a list of paths, an empty list, or an empty
// list with backupSetDamaged set. Clearing all three fields first keeps a previous job's paths or
// damage mark from being taken for this one's.
void VudizuvDaemonController::readBackupSet(const QString& path) {
  mRun.mSelectedFilePaths.clear();
  mRun.backupSetDamaged = false;
  mRun.backupSetKeptAs.clear();
  // A missing file is a set with nothing in it; a file that is there but holds no list of paths
  // is damaged: it is kept aside, and the job ends as a failure that names it.
  QString error;
  if (const std::optional<QStringList> set = backupset::BackupSet::readFile(path, &error)) {
    mRun.mSelectedFilePaths = *set;
    return;
  }
  mRun.backupSetDamaged = true;
  QString keptAs, moveError;
  if (platform::keepFileAsideWithoutReplacing(path, path + QStringLiteral(".corrupt"), &keptAs, &moveError)) {
    // Filled only when the move succeeded. endWithDamagedBackupSet leaves out its "It was kept as"
    // sentence when this is empty.
    mRun.backupSetKeptAs = keptAs;
    trace(QStringLiteral("The backup-set file %1 cannot be read (%2); kept as %3").arg(path, error, keptAs));
  } else {
    trace(QStringLiteral("The backup-set file %1 cannot be read (%2) nor kept aside: %3").arg(path, error, moveError));
  }
}

// Makes the job the current one, resets the marks of the previous job and runs prepareAndHandOff.
// Whatever that throws is caught here, so a failing launch still ends through endProcess instead
// of leaving the job open.
void VudizuvDaemonController::ExecuteBackup(const QString&, const ScheduledJob& job) {
  // The job in hand from here on: the launch, the run and the reports read it, none fills it.
  job_ = job;
  mSessionFilePath = job.sessionFile;
  setAccountNames(job.account, job.login);
  mRun.failureMessage = false;
  jobReport().isFailureMessage = false;
  jobReport().isBackupSetNil = false;
  mRun.quotaNoteGiven = false;
  // logoutStr writes its line once and then returns early on this mark; without the reset, later
  // jobs would end with no log-out line.
  mRun.isUpdatedUserLogoutMsg = false;
  mJob.mUploadSessionLogCalledOnce = false;
  mJob.isCleanUpCalledOnce = false;
  mLogOnce = false;

  // Every new job first ends a pause left from before.
  const QString title = pauseResume(runs::RunThrottle::kResumeTitle);
  if (progressWindow_) progressWindow_->setPauseTitle(title);

  try {
    prepareAndHandOff();
  } catch (...) {
    trace(text("[LMode]: Statement 5"));
    // The plain key never outlives the run, also when the daemon ends here.
    removePrivateKeyCopy();
    if (mIsBackupRunning) flushPendingRecords();
    // Comes last, after the plain key is removed and, if a run was marked as running, its pending
    // records are flushed.
    endProcess(0);
  }
}

// Runs the launch in a fixed order: reset the flags, read the quota, try the early ends, then set
// up the tunnel, defaults, window and remote folder, and finally hand off the paths. Nothing that
// belongs to a transfer is started before endsBeforeTransfer has returned false.
void VudizuvDaemonController::prepareAndHandOff() {
  setSchedulerBackupStatus();
  trace(text("Start of ExecuteBackup VudizuvDaemonController"));

  mRun.backupSetEmpty = false;
  mRun.windowClosedByCleanUp = false;
  mRun.mIsCutoffBackup = false;
  mRun.mFilesEnumerationDone = false;
  mJob.mIsBackupCancel = false;
  mJob.mAccountUnderMaintananceErrFlag = false;
  mJob.bNoBackup2GBLimit = false;

  // Read before the early ends, because isQuotaExceededforUser works with mJob.mUsedQuota as long
  // as no run is going on.
  const QVariantMap quota = getQuotaDetails();
  const double used = std::max(0.0, quota.value(QStringLiteral("USEDQUOTASIZE")).toDouble());
  mJob.mUsedQuota = used;
  // Free space is rounded to whole megabytes and never negative: a total of 5120 with 1023.6 used
  // gives 4096, and with 5200 used gives 0. Without quota details both figures are 0;
  // prepareBackupRun then switches the quota check off, since the total is not above 0.
  mRun.mTotalAvailableQuota = std::max(0.0, double(std::lround(quota.value(QStringLiteral("TOTALQUOTASIZE")).toDouble() - used)));

  if (endsBeforeTransfer()) return;

  // Must stay behind endsBeforeTransfer: a transfer that is still in progress has made that method
  // return true, so this line is not reached while one is going on.
  killPreviousDerivudSchRsyncExcutables();
  cleanupLogFiles();

  // Step 14 and on: the transfer is prepared.
  const QVariantMap preferences = settings::DaemonPreferences::read();
  mIsUseSSL = preferences.value(settings::DaemonPreferences::kUseSSLTunnelKey).toBool();
  const QString showKey = settings::prefkeys::kShowProgressForScheduledJob;
  // A missing preference counts as true, so the window is shown until hideShowProgress has stored
  // false.
  mRun.showProgressWindow = preferences.contains(showKey) ? preferences.value(showKey).toBool() : true;

  startRSyncOperation();
  // Launched before the hand-off, because prepareBackupRun takes the tunnel setting for accounts
  // that are not TAV from the same mIsUseSSL.
  if (mIsUseSSL) launchStunnel();

  loadBackupDefaults();

  mRun.globalTitle = text("Scheduled backup is in progress...");
  mRun.windowTitle = isVudizuvApplication() && !gVudizuvUserName.isEmpty()
                         ? QStringLiteral("%1: Diviviz era Zid progress").arg(gVudizuvUserName)
                         : QStringLiteral("%1: Darudor oru Var progress").arg(guserName);
  prepareProgressWindow();
  // The window is prepared and its title set even when it may not show now, so that showProgress
  // can bring it up later in the job.
  if (progressWindowMayShow()) showProgressWindow(mRun.windowTitle);

  mRun.mTotalBackupSize = 0;
  runSizes_->calculateSizeInBackground();

  // job_.item can be null, in which case the logged-on account's name is used. A continuous pass
  // goes by guserName instead.
  const QString multipleMacUser = mISCDPBackupRunning ? guserName : (job_.item ? job_.item->vudizuvUserName() : gVudizuvUserName);
  settings::MultipleMacState::createIfMissing();
  // No value means that the multiple-Mac mode is off for this user; the folder name is then left
  // empty.
  const std::optional<QString> machineFolder = settings::MultipleMacState::multipleMacFolderNameFromFile(multipleMacUser);
  mRun.mIsMultipleMacBackup = machineFolder.has_value();
  mRun.mFolderNameForMultiplePCBackup = machineFolder.value_or(QString());

  // The local database is optional here: without it these details are skipped and the job goes on.
  // The Mac's name is written only together with a true ISMultiplePCEnabled.
  if (ldb_) {
    const QString account = gVudizuvUserName;
    ldb_->setLDBDetail(account, platform::Clock::now().toString(Qt::ISODate), QStringLiteral("BKPTimestamp"));
    ldb_->setLDBDetail(account, mRun.mIsMultipleMacBackup, QStringLiteral("ISMultiplePCEnabled"));
    if (mRun.mIsMultipleMacBackup) ldb_->setLDBDetail(account, mRun.mFolderNameForMultiplePCBackup, QStringLiteral("MultiplePCName"));
    ldb_->setLDBDetail(account, true, QStringLiteral("IsScheduleBackupRun"));
    ldb_->setLDBDetail(account, isAutosyncEnabledForUser(account), QStringLiteral("ISAutosyncEnabled"));
  }

  if (job_.tav) {
    // The time format starts with a space, so the folder name has one after "Thumbs_". The stamp
    // goes down to the second, which gives runs started in different seconds folders of their own.
    mRun.thumbnailsDestination =
        QStringLiteral("%1/Thumbs_%2")
            .arg(pathForApplicationFile(daemonfile::RootUserFolder),
                 platform::Clock::now().toString(QStringLiteral(" MM-dd-yyyy-HH-mm-ss")));
    // The tool of a private-key account reads the plain key from a file of this run.
    if (!isDefaultKeySetForUser(guserName)) pvtKeySessionFileForUser(accountName());
  }

  mRun.mEnableCutoffFlag = job_.cutOffEnabled;
  mRun.cutOffTime = job_.cutOff;

  // Has to be the last step: prepareBackupRun, called from there, reads the SSL choice, the quota
  // figures and the job's destination that were settled above.
  handOffBackupSet(mRun.mSelectedFilePaths);
  trace(text("Exit of ExecuteBackup  "));
}

// Gives the remote folder for a user, or "/" for an empty name, an unknown user or one whose
// multiple-Mac mode is not "1". With the mode at "1" and no stored name, "MYMAC_MAC" is saved and
// returned, so later calls find the same name.
QString VudizuvDaemonController::destinationFor(const QString& user) {
  if (user.isEmpty()) return QStringLiteral("/");
  QString folder;
  settings::updateSharedDictionary(
      pathForApplicationFile(daemonfile::MultiplePCStateFilePath),
      [&](QVariantMap& map) {
        QVariantMap entry = map.value(user).toMap();
        if (entry.value(settings::MultipleMacState::kEnableKey).toString() != QLatin1String("1")) return false;
        folder = entry.value(settings::MultipleMacState::kFolderNameKey).toString();
        // A stored name is used as it is; false tells that the map was not changed.
        if (!folder.isEmpty()) return false;
        folder = kMyMacFolder;
        entry.insert(settings::MultipleMacState::kFolderNameKey, folder);
        map.insert(user, entry);
        return true;
      },
      &trace);
  return folder.isEmpty() ? QStringLiteral("/") : folder;
}

void VudizuvDaemonController::remoteListingRoot(const QByteArray& reply) {
  // This local hides the helper of the same name, which is why the literals in this method are
  // built with QStringLiteral and QLatin1String.
  const QString text = QString::fromUtf8(reply);
  // Shorter replies are the service's answers for an empty or unknown root ("\n",
  // "Invalid path.", "Invalid account.").
  constexpr qsizetype kShortestListing = 21;
  QList<QVariantMap> entries;
  // The longest of those answers, "Invalid account.", has 16 characters and so stays below the
  // limit of 21. Such a reply leaves the entries empty and is treated like an empty root.
  if (text.size() >= kShortestListing)
    entries = KVUtility::collectServerFiles(text, gVudizuvUserName);
  else
    trace(QStringLiteral("The root listing replied \"%1\": an empty root").arg(text.trimmed()));

  // The multiple-Mac mode is on for an empty root or when at least one path ends in "_MAC". A root
  // holding "/STUDIO_MAC" switches it on; one holding just "/Documents" switches it off, and the
  // job then writes to "/".
  const bool multipleMac = entries.isEmpty() || std::any_of(entries.cbegin(), entries.cend(), [](const QVariantMap& e) {
                             return e.value(QStringLiteral("filePath")).toString().endsWith(QLatin1String("_MAC"));
                           });
  const QString folder = multipleMac ? getRemoteFolderName(platform::computerName()) : QString();
  const QString user = job_.item ? job_.item->vudizuvUserName() : QString();
  // Without a schedule item there is no user to store the choice under; job_.destination is still
  // set below for the current job.
  if (!user.isEmpty())
    settings::updateSharedDictionary(
        pathForApplicationFile(daemonfile::MultiplePCStateFilePath),
        [&](QVariantMap& map) {
          QVariantMap entry = map.value(user).toMap();
          // destinationFor accepts nothing but "1" as on. With "2" a folder name stored earlier
          // stays in the entry but is no longer used there.
          entry.insert(settings::MultipleMacState::kEnableKey, multipleMac ? QStringLiteral("1") : QStringLiteral("2"));
          if (multipleMac) entry.insert(settings::MultipleMacState::kFolderNameKey, folder);
          map.insert(user, entry);
          return true;
        },
        &trace);
  // prepareBackupRun reads "/" as no machine folder, and checks another name before using it.
  job_.destination = multipleMac ? folder : QStringLiteral("/");
}

// Fills the cut-off fields of the job passed in, not of job_, so it has to run before
// ExecuteBackup copies the job. An account without these preferences gets false and an invalid
// time, which endsBeforeTransfer tests for.
void VudizuvDaemonController::readCutOff(ScheduledJob& job) {
  const QVariantMap account = platform::plist::readFile(pathForApplicationFile(daemonfile::ApplicationPreferenceFile))
                                  .toMap()
                                  .value(job.account)
                                  .toMap();
  job.cutOffEnabled = account.value(settings::prefkeys::kEnableCutoffTime).toBool();
  job.cutOff = account.value(settings::prefkeys::kCutoffTime).toDateTime();
}

// Tries the reasons to end a job before its transfer, the first match winning: quota used up, a
// transfer in progress, a damaged set, an empty set, a missing private key, a start at the cut-off
// time. True means the job has been dealt with here and the caller must simply return; false lets
// the launch go on.
bool VudizuvDaemonController::endsBeforeTransfer() {
  if (isQuotaExceededforUser(gVudizuvUserName)) {
    mRun.failureMessage = true;
    postScheduleSettings();
    writeQuotaExcededDetailsToLogSendnotification();
    mIsRunning = false;
    clearSchedulerBackupStatus();
    releaseRequiredDictionaryForBackup();
    logoutStr();
    return true;
  }

  if (isJobsInProgress()) {
    // The job is marked in progress although neither engine runs, so the marks are left over: the
    // working files and the running flags are cleared. If an engine does run, they belong to its
    // transfer and stay untouched. The new job ends in both cases.
    if (!(mEngineOne && mEngineOne->isRunning()) && !(mEngineTwo && mEngineTwo->isRunning())) {
      deleteProcessFileList();
      mIsBackupRunning = false;
      mIsRunning = false;
      mISCDPBackupRunning = false;
    }
    return true;
  }

  mRun.mIsRestore = false;
  mRun.mIsCutoffBackup = false;
  // Each early end from here on has to call releaseRequiredDictionaryForBackup before it returns
  // true.
  initializeRequiredDictionaryForBackup();

  // Tested before the empty set, because a damaged one also has no paths and would otherwise be
  // reported as having no items.
  if (mRun.backupSetDamaged) {
    endWithDamagedBackupSet();
    return true;
  }

  if (mRun.mSelectedFilePaths.isEmpty()) {
    if (!mSessionFilePath.isEmpty())
      KVLogger::writeSessionLog(text("Unable to perform the Backup operation, Reason : There are no items found in the "
                                     "Backup set. Please check the contents of the Backup set."),
                                mSessionFilePath);
    KVLogger::logDaemonSession(text("Unable to perform the Backup operation, Reason : There are no items found in the "
                                    "Backup set . Please check the contents of the Backup set."));
    mIsRunning = false;
    mRun.backupSetEmpty = true;
    // A job without a schedule item has no failure count to update; the logs and the reports are
    // still written.
    if (job_.item) {
      writeBackupFailureCountToFile(*job_.item, text("Reason : There are no items found in the Backup set. "
                                                                 "Check the contents of the Backup set."));
      checkBackupFailurNotification(*job_.item);
    }
    postScheduleSettings();
    // A failure: the reports (an e-mail sent on failures only, too) are made knowing it.
    mRun.failureMessage = true;
    jobReport().isFailureMessage = true;
    jobReport().isBackupSetNil = true;
    sendNotificationReports(text("Unable to perform the Backup operation, as there are no items found in the Backup "
                                 "set. Check the contents of the Backup set."));
    clearSchedulerBackupStatus();
    releaseRequiredDictionaryForBackup();
    logoutStr();
    return true;
  }

  // A private-key account whose key this computer does not hold: the tool would only fail its
  // encryption check, so the job ends here and says why.
  if (job_.tav && !isDefaultKeySetForUser(guserName) && privateKeyValueForUser(accountName()).isEmpty()) {
    const QString reason = text("The private encryption key of this account is not stored on this computer. Sign in "
                                "to the account in the application once to store it.");
    // The path of the key file goes to the trace; the session log gets the reason without it.
    trace(text("The account's private key file is missing or empty: ") + storedPrivateKeyFile(accountName()));
    logSessionLine(text("Unable to perform the Backup operation, Reason : ") + reason);
    mIsRunning = false;
    if (job_.item) writeBackupFailureCountToFile(*job_.item, text("Reason : ") + reason);
    postScheduleSettings();
    sendNotificationReports(text("Unable to perform the Backup operation. ") + reason);
    clearSchedulerBackupStatus();
    mRun.failureMessage = true;
    releaseRequiredDictionaryForBackup();
    logoutStr();
    return true;
  }

  if (job_.item) {
    const QDateTime cutOff = job_.cutOff;
    // The whole date and time must match: a job set for 22:00 with a cut-off at 22:00 on the same
    // day rolls on, while the same hour on another day does not count. An unset cut-off is invalid
    // and never matches. This end counts as no failure, so no report is sent.
    if (cutOff.isValid() && cutOff == job_.item->scheduleTime()) {
      trace(text("The job's time is its cut-off time: it rolls on without a run"));
      postScheduleSettings();
      clearSchedulerBackupStatus();
      cleanExecutables();
      mIsRunning = false;
      releaseRequiredDictionaryForBackup();
      return true;
    }
  }
  return false;
}

// Ends a job whose backup set could not be read. It follows the end for an empty set, but names
// the kept copy if there is one and also writes to the scheduled backup's error log. The failure
// marks are set before sendNotificationReports, which makes the reports from them.
void VudizuvDaemonController::endWithDamagedBackupSet() {
  const QString where = mRun.backupSetKeptAs.isEmpty()
                            ? QString()
                            : QStringLiteral(" It was kept as '%1'.").arg(mRun.backupSetKeptAs);
  const QString line = text("Unable to perform the Backup operation, Reason : The Backup set file could not be read.") +
                       where + text(" Select the items of the Backup set again.");
  logSessionLine(line);
  KVLogger::writeErrorMessageForScheduledBackup(line);
  mIsRunning = false;
  if (job_.item) {
    writeBackupFailureCountToFile(*job_.item, text("Reason : The Backup set file could not be read."));
    checkBackupFailurNotification(*job_.item);
  }
  postScheduleSettings();
  mRun.failureMessage = true;
  jobReport().isFailureMessage = true;
  jobReport().isBackupSetNil = true;
  sendNotificationReports(text("Unable to perform the Backup operation, as the Backup set file could not be read.") + where +
                          text(" Select the items of the Backup set again."));
  clearSchedulerBackupStatus();
  releaseRequiredDictionaryForBackup();
  logoutStr();
}

// Decides whether the window may appear, for the launch and for showProgress. If the log-out state
// file exists, this user's entry must have the progress mark and neither the login nor the logout
// mark; without the file that test is skipped. After that a console user, the show flag and a job
// that is not a continuous pass are all required.
bool VudizuvDaemonController::progressWindowMayShow() {
  const QString logoutPath = pathForApplicationFile(daemonfile::LogoutStatePath);
  if (QFileInfo::exists(logoutPath)) {
    const QVariantMap entry = logoutstate::entryFor(logoutstate::read(logoutPath), currentUserName());
    if (!entry.value(logoutstate::kBackupProgressState).toBool() || entry.value(logoutstate::kLoginState).toBool() ||
        entry.value(logoutstate::kLogoutState).toBool())
      return false;
  }
  return !isConsoleUserNameNIL() && mRun.showProgressWindow && !mISCDPBackupRunning;
}

// ---- the progress window's commands ----

void VudizuvDaemonController::showProgress(const QString&) {
  trace(text("Start of showProgress  "));
  const QString key = settings::prefkeys::kShowProgressForScheduledJob;
  // A missing key reads as false here, so the choice gets stored even though the launch already
  // treats a missing key as true.
  if (!settings::DaemonPreferences::read().value(key).toBool()) settings::DaemonPreferences::setValue(key, true, &trace);
  if (mIsRunning && !isProgressActivated) isProgressActivated = true;

  bool inProgress = mIsRunning;
  // If this controller runs no job, the stored schedules are searched for an item marked as in
  // progress; without one there is nothing to show.
  if (!inProgress) {
    const QVariantList items =
        platform::plist::readFile(pathForApplicationFile(daemonfile::SchedulerSettingsFile)).toMap().value(QStringLiteral("Schedules")).toList();
    for (const QVariant& item : items)
      if (item.toMap().value(QStringLiteral("status")).toInt() == VudizuvScheduleItem::InProgress) inProgress = true;
  }
  if (!inProgress) return;
  // The flag may be false from the launch, and progressWindowMayShow would then refuse. It is
  // raised for this one check and put back afterwards.
  const bool showFlag = mRun.showProgressWindow;
  mRun.showProgressWindow = true;
  if (progressWindowMayShow()) showProgressWindow(mRun.windowTitle);
  mRun.showProgressWindow = showFlag;
}

void VudizuvDaemonController::hideShowProgress() {
  // Stored as a preference, so the next job starts without its window as well.
  settings::DaemonPreferences::setValue(settings::prefkeys::kShowProgressForScheduledJob, false, &trace);
  // Only out of sight: the job goes on, with its figures and its throttle refresh.
  if (progressWindow_) progressWindow_->hide();
  isProgressActivated = false;
}

// ---- cancel file, pause ----

void VudizuvDaemonController::startRSyncOperation() { settings::CancelFile::startRSyncOperation(); }
void VudizuvDaemonController::stopRSyncOperation() { settings::CancelFile::stopRSyncOperation(); }

QString VudizuvDaemonController::pauseResume(const QString& title) {
  // The job's account decides the throttle file: its kind's, the one its tool reads.
  mThrottle.setAccount(accountName());
  // The throttle has to be told the current state before it acts; the title it returns is the one
  // for the window's pause button, as ExecuteBackup uses it.
  mThrottle.setBackupRunning(mIsBackupRunning);
  return mThrottle.pauseResume(title);
}

void VudizuvDaemonController::setPauseState(bool paused) {
  mThrottle.setAccount(accountName());
  mThrottle.setPauseState(paused);
}

// ---- bandwidth throttle ----

void VudizuvDaemonController::bandwidthThrottingValueWriteToFile() {
  mThrottle.setAccount(accountName());
  mThrottle.setSystemInIdleState(mIsSystemInIdleState);
  // Neither a paused throttle nor a missing account gets a limit written. The account is set
  // first, because it decides which throttle file is meant.
  if (mThrottle.isPause() || accountName().isEmpty()) return;
  platform::makeDirectories(pathForApplicationFile(daemonfile::ScheduleBackupFolderPath));
  mThrottle.bandwidthThrottingValueWriteToFile();
}

void VudizuvDaemonController::updateBandwidthThrottleInfo() {
  if (!QFileInfo::exists(settings::DaemonPreferences::path())) return;
  mThrottle.setAccount(accountName());
  mThrottle.setSystemInIdleState(mIsSystemInIdleState);
  mThrottle.setBackupRunning(mIsBackupRunning);
  // An empty result means there are no new controls, and the last ones stay in force. New ones are
  // remembered even when there is no window to show them.
  if (const auto controls = mThrottle.updateBandwidthThrottleInfo()) {
    mThrottleControls = controls;
    if (progressWindow_) progressWindow_->setThrottleControls(*controls);
  }
}

// ---- the job's reset ----

void VudizuvDaemonController::loadBackupDefaults() {
  // With this false, isQuotaExceededforUser counts with mJob.mUsedQuota and not with the figure of
  // the previous run.
  mIsBackupRunning = false;
  mJob.bNoBackup2GBLimit = false;
  // FindOperationStatus grades the run from these two counts, so leftovers would grade this job by
  // the previous one.
  mJob.mSuccessCount = 0;
  mJob.mFailureCount = 0;
  mRun.mIsErrorInTransferFlag = false;
  mRun.mTotalBackupSize = 0;
  // The engines outlive a job, so their totals for this session and the earlier ones are set to
  // zero; otherwise the sizes of the last job would be added to this one.
  for (VudizuvProcessLib* engine : {mEngineOne, mEngineTwo}) {
    if (!engine) continue;
    engine->setCumulativeSizeTillPrevSession(0);
    engine->setCumulativeSizeForSession(0);
    engine->SetCumulativeIncrimaentalSkipSizeTillPrevSession(0);
    engine->setCumalativeIncrimaentalSkipSize(0);
  }

  // The controls follow the preferences (missing keys read as NO and 0).
  const QVariantMap preferences = settings::DaemonPreferences::read();
  runs::RunThrottle::Controls controls;
  controls.enabled = preferences.value(settings::DaemonPreferences::kEnableThrottleKey).toBool();
  // The enable flag picks the key. With an idle value of 80 and a plain value of 40, the controls
  // show 80 when it is set and 40 when it is not; a missing value gives 0.
  controls.value = preferences
                       .value(controls.enabled ? settings::DaemonPreferences::kThrottleForIdleKey
                                               : settings::DaemonPreferences::kThrottleKey,
                              0)
                       .toInt();
  controls.autopauseNoteShown = controls.enabled;
  mThrottleControls = controls;
  if (progressWindow_) {
    progressWindow_->resetForJob(mRun.globalTitle);
    progressWindow_->setThrottleControls(controls);
  }

  if (!gVudizuvUserName.isEmpty()) {
    // A pause left from an earlier run (the status menu's, say) ends with it: the throttle's
    // refreshes leave another program's pause alone, and the new run starts at the limit in force.
    mThrottle.setAccount(accountName());
    if (!mThrottle.isPause() && mThrottle.isPausedAnywhere()) mThrottle.endPauseForNewRun();
    bandwidthThrottingValueWriteToFile();
  }

  // The timer is reused for every job. Without the disconnect, each job would add one more
  // connection, and by the third job a single timeout would refresh the throttle three times.
  bandwidthThrottleTimer_.stop();
  bandwidthThrottleTimer_.disconnect(this);
  connect(&bandwidthThrottleTimer_, &platform::ClockTimer::timeout, this,
          [this] { guarded(text("[LMode]: Statement 14"), [this] { updateBandwidthThrottleInfo(); }); });
  bandwidthThrottleTimer_.start(kThrottleRefreshMs, true);
}

// ---- the cut-off stop ----

void VudizuvDaemonController::stopBackupDueToCutoff() {
  // Only a scheduled backup is stopped at the cut-off. For anything else the mark is cleared, so
  // that it does not end up as cut off.
  if (!mISScheduleBackup) {
    mRun.mIsCutoffBackup = false;
    return;
  }
  trace(text("Start of stopBackupDueToCutoff  "));
  KVLogger::logDaemonSession(text("Backup stopped due to cut off"));
  const bool enginesRunning = (mEngineOne && mEngineOne->isRunning()) || (mEngineTwo && mEngineTwo->isRunning());
  // With no engine running there is no process end to wait for, so the window is closed and the
  // run's state is cleared right here. The method does not return: the stop marks and the failure
  // record below apply in both cases.
  if (!enginesRunning) {
    trace(text("Close Progress window in cutoff when engines stopped"));
    closeBackupProgressWindow();
    mRun.mIsCutoffBackup = false;
    mJob.mIsBackupCancel = false;
    mJob.mAccountUnderMaintananceErrFlag = false;
    resetRetryCounts();
    mIsBackupRunning = false;
    mRun.mIsErrorInTransferFlag = false;
    mRun.mIsRestore = false;
  }
  // Concerns a retry while an engine runs, as the branch above has already reset the counts
  // otherwise.
  if (anyRetryCount()) {
    resetRetryCounts();
    trace(text("Close Progress window while retrying during cutoff time"));
    closeBackupProgressWindow();
  }
  // Set before the engines are stopped, so that the end of an engine finds the run already marked
  // as cut off.
  mRun.mIsCutoffBackup = true;
  mRun.mFilesEnumerationDone = true;
  if (mEngineOne) mEngineOne->stopProcess();
  if (mEngineTwo) mEngineTwo->stopProcess();
  stopRSyncOperation();
  if (job_.item) {
    writeBackupFailureCountToFile(*job_.item, text("Login Failure"));
    checkBackupFailurNotification(*job_.item);
  }
  trace(text("End of stopBackupDueToCutoff  "));
}

// ---- Time Machine attribute lists ----

void VudizuvDaemonController::backupXattributes() {
  QString folder = pathForApplicationFile(daemonfile::RootUserFolder) + QStringLiteral("/TimeMachine/");
  // Lists left by an earlier job are removed, so that only those of the current backup set lie in
  // this folder.
  QDir(folder).removeRecursively();
  platform::makeDirectories(folder);

  // The manager is one shared object, so every value is set again for each job; one left out would
  // still be that of the previous account.
  VPXattrBackupManager& manager = VPXattrBackupManager::SharedVPXattrBackupManager();
  manager.SetUserName(guserName);
  manager.SetPassword(job_.password);
  manager.SetServerIP(job_.serverName);
  manager.SetPortStr(QStringLiteral("--port=443"));
  manager.SetTAVUser(job_.tav);
  manager.SetDefaultKeyFlag(isDefaultKeySetForUser(guserName));
  // The account's own key file, the one its transfers use.
  manager.SetPrivateKeyPath(storedPrivateKeyFile(accountName()));
  manager.SetExecutorPath(mDerivudExecutorPath);

  const QString backupsName = QStringLiteral("Backups.backupdb");
  int n = 0;
  // The path is taken by value because the loop rewrites it, while the selected paths of the run
  // must stay as they are.
  for (QString path : std::as_const(mRun.mSelectedFilePaths)) {
    // A selected volume stands for the Time Machine folder at its top: "/Volumes/Disk" becomes
    // "/Volumes/Disk/Backups.backupdb" if that exists.
    if (path.startsWith(QLatin1String("/Volumes")) && QFileInfo::exists(path + QLatin1Char('/') + backupsName))
      path += QLatin1Char('/') + backupsName;
    if (!path.contains(backupsName)) continue;
    // Cuts the path back to the Time Machine folder itself:
    // "/Volumes/Disk/Backups.backupdb/iMac/Latest" becomes "/Volumes/Disk/Backups.backupdb".
    QStringList parts = path.split(QLatin1Char('/'));
    while (!parts.isEmpty() && parts.last() != backupsName) parts.removeLast();
    // The test above also accepts a name that merely contains the text, such as
    // "Backups.backupdb.old". No part equals it then, the list runs empty and the path is skipped.
    if (parts.isEmpty()) continue;
    path = parts.join(QLatin1Char('/'));
    const QString destination = QLatin1Char('/') + job_.destination + path;
    // The number is added to the same string each time, so the folders are named 1, 12, 123 and so
    // on. They lie side by side and no two names are equal.
    folder += QString::number(++n);
    if (!platform::makeDirectories(folder)) trace(QStringLiteral("Unable to write the file:(%1)").arg(folder));
    // The list is stored in the local folder first, since that folder is what backupFile is then
    // given to send.
    manager.storeXattributesForTimeMachine(path, folder);
    manager.backupFile(folder, destination);
  }
}
