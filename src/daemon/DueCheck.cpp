// The controller's schedule side: the start-up upgrade and re-arming of the schedules archive,
// the due check of the 5-second tick and the roll after a job. Every archive change is one
// read-modify-write under the archive's lock, applied to the item as it is on disk, so a change
// another program made since the tick's read is never lost.
#include "common/logs/KVLogger.h"
#include "common/schedules/KeptAsideArchives.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/schedules/SchedulerState.h"
#include "common/schedules/ScheduleTimes.h"
#include "common/settings/ApplicationFilePath.h"
#include "common/tool/TransferTool.h"
#include "platform/FileSystem.h"
#include "common/settings/DaemonPreferences.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "daemon/DisplayHandover.h"
#include "daemon/VudizuvDaemonController.h"
#include "daemon/schedule/ScheduleRolls.h"
#include "daemon/scheduling/LogoutState.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/ClockTimer.h"
#include "platform/PropertyList.h"
#include "platform/System.h"
#include "widgets/AlertPresenter.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

QString text(const char* latin1) { return QString::fromLatin1(latin1); }

// The continuous pass is waited for this long (21 times 3 s) before the due job goes ahead.
constexpr qint64 kContinuousStopWaitSeconds = 63;
// The background quota refresh runs at most once per account in this many minutes.
constexpr qint64 kQuotaRefreshMinutes = 31;

// `item` with the servers of `stored`: the daemon's own server look-up rewrites the servers of an
// account's jobs during the tick (the account check of the due job), which changes no job.
VudizuvScheduleItem withServersOf(VudizuvScheduleItem item, const VudizuvScheduleItem& stored) {
  item.setUserAtServer(stored.userAtServer());
  item.setServerName(stored.serverName());
  item.setQuotaServerName(stored.quotaServername());
  return item;
}

// Where in `items` the stored copy of `item` is (every field equal but the servers); -1 when
// another program removed or changed it since the tick's read.
qsizetype indexOfItem(const QList<VudizuvScheduleItem>& items, const VudizuvScheduleItem& item) {
  for (qsizetype i = 0; i < items.size(); ++i)
    if (withServersOf(item, items.at(i)) == items.at(i)) return i;
  return -1;
}

}  // namespace

QString VudizuvDaemonController::schedulesArchivePath() {
  return pathForApplicationFile(daemonfile::SchedulerSettingsFile);
}

void VudizuvDaemonController::logSessionLine(const QString& line) {
  KVLogger::logDaemonSession(line);
  if (!mSessionFilePath.isEmpty()) KVLogger::writeSessionLog(line, mSessionFilePath);
}

// ---- start-up ----

void VudizuvDaemonController::resettingOldSchedules() {
  const QString path = schedulesArchivePath();
  if (!QFileInfo::exists(path)) return;
  updateArchivedFile(path, kSchedulesKey,
                     [](QList<VudizuvScheduleItem>& items) { schedulerolls::resettingOldSchedules(items); },
                     &trace);
}

void VudizuvDaemonController::configureScheduledItems() {
  trace(text("Start of configureScheduledItems  "));
  const QString path = schedulesArchivePath();
  if (QFileInfo::exists(path)) {
    const QDateTime now = platform::Clock::now();
    updateArchivedFile(
        path, kSchedulesKey,
        [&](QList<VudizuvScheduleItem>& items) { schedulerolls::configureScheduledItems(items, now); }, &trace);
  }
  trace(text("End of configureScheduledItems  "));
}

void VudizuvDaemonController::reportKeptAsideSchedules() {
  const QString program = QStringLiteral("VudizuvDaemon");
  const QStringList copies = untoldKeptAsideArchives(schedulesArchivePath(), program);
  if (copies.isEmpty()) return;
  const QString notice = keptAsideArchivesNotice(copies);
  trace(notice);
  KVLogger::logDaemonSession(notice);
  QVariantMap info = notificationInfoForMessage(notice);
  info.insert(text("Title"), text("Scheduled backup jobs lost"));
  showDesktopNotification(info);
  markKeptAsideArchivesTold(schedulesArchivePath(), program, copies);
}

// ---- the due check ----

void VudizuvDaemonController::readReferenceFile() {
  if (mISScheduleBackup || mJob.dueCheckInHand) return;
  mJob.dueCheckInHand = true;
  const std::shared_ptr<void> release(nullptr, [this](void*) { mJob.dueCheckInHand = false; });
  mJob.userNameForValidAccount.clear();
  reportKeptAsideSchedules();

  const QList<VudizuvScheduleItem> items =
      initWithContentsOfArchivedFile(schedulesArchivePath(), kSchedulesKey, &trace).value_or(QList<VudizuvScheduleItem>{});
  checkForNoScheduledJobs(items);
  const bool oneTimeHeld = schedulerolls::holdsOneTimeItem(items);
  const QDateTime now = platform::Clock::now();

  for (const VudizuvScheduleItem& item : items) {
    // While a one-time item waits, recurring items are neither started nor rolled.
    if (item.frequency() != VudizuvScheduleItem::Once && oneTimeHeld) continue;

    if (!schedulerolls::isDue(item, now)) {
      if (item.scheduleTime() < now)
        rollNotDueItem(item, now);
      else
        checkBackupFailurNotification(item);
      continue;
    }

    if (mISCDPBackupRunning) {
      // The pass is asked to stop once; later ticks wait for it, at most 63 s in all, so the
      // daemon's other timers keep being served meanwhile.
      if (!mJob.continuousCancelAskedAt.isValid()) {
        logSessionLine(text("Continuous Backup operation is canceled due the occurence of schedule job----"));
        cancelBackupProcess(QString());
        mJob.continuousCancelAskedAt = now;
      }
      if (mJob.continuousCancelAskedAt.secsTo(now) < kContinuousStopWaitSeconds) return;
      mIsRunning = false;
      mISCDPBackupRunning = false;
    } else if (mIsRunning) {
      return;
    }
    mJob.continuousCancelAskedAt = QDateTime();

    if (!prepareDueItem(item)) continue;

    if (!isValidUser(item.username())) {
      if (!accountCheckFailed(item)) return;
      continue;
    }
    setTAVBandwidthFileForUser(item.username());
    mJob.isValidUser = true;
    mJob.userNameForValidAccount = item.username();
    isBusinessUser(gVudizuvUserName);

    if (!shouldExecuteBackup()) {
      mIsRunning = false;
      mJob.isValidUser = false;
      markTakenUpItem(item);
      mISScheduleBackup = true;
      postScheduleSettings();
      const QString deferred = text("Schedule backup will be set to next frequency as an interactive backup is in progress.");
      trace(deferred);
      sendNotificationReports(deferred);
      trace(text("sendNotificationReports 2"));
      mJob.userNameForValidAccount.clear();
      return;
    }

    if (quotaGateRefuses(item, now)) continue;

    if (!markTakenUpItem(item)) {
      mIsRunning = false;
      return;
    }
    // The job is complete: where it goes and when it must stop are decided as it is taken up,
    // and it is handed on as one value.
    ScheduledJob job = job_;
    job.destination = destinationFor(job.account);
    readCutOff(job);
    if (mISCDPBackupRunning)
      startBackupProcessAfterDelay(job);
    else
      startProcessForUser(job);
    return;  // one start per tick
  }
}

void VudizuvDaemonController::rollNotDueItem(const VudizuvScheduleItem& item, const QDateTime& now) {
  VudizuvScheduleItem rolled = item;
  const bool keep = schedulerolls::rollNotDue(rolled, now, mJob.marks);
  if (keep && item.frequency() == VudizuvScheduleItem::Hourly)
    trace(QStringLiteral("\nSEETING222(%1)\n").arg(rolled.scheduleTime().toString(Qt::ISODate)));

  logoutstate::updateEntries(pathForApplicationFile(daemonfile::LogoutStatePath), [&](QVariantMap& entry) {
    if (entry.value(logoutstate::kVudizuvUser).toString() != item.vudizuvUserName() ||
        !entry.contains(logoutstate::kSession))
      return false;
    entry.remove(logoutstate::kVudizuvUser);
    entry.remove(logoutstate::kSession);
    return true;
  });

  updateArchivedFile(
      schedulesArchivePath(), kSchedulesKey,
      [&](QList<VudizuvScheduleItem>& stored) {
        const qsizetype at = indexOfItem(stored, item);
        if (at < 0) return;
        if (keep)
          stored[at] = withServersOf(rolled, stored.at(at));
        else
          stored.removeAt(at);
      },
      &trace);
}

bool VudizuvDaemonController::prepareDueItem(const VudizuvScheduleItem& item) {
  trace(QStringLiteral("In  readReferenceFiles of VudizuvDaemonController -- Initiating a configured schedule (%1)")
            .arg(item.scheduleTime().toString(Qt::ISODate)));
  mIsRunning = true;
  isProgressActivated = false;
  // A new job: nothing of the previous one is carried over.
  job_ = ScheduledJob{};
  job_.password = decryptedString(item.password());
  job_.item = item;
  job_.item->setStatus(VudizuvScheduleItem::InProgress);
  job_.backupSetFile = item.processReferenceFile();
  trace(QStringLiteral("BSP1:%1").arg(job_.backupSetFile));
  // A new job may make its own server look-up.
  mJob.mScriptCall = false;
  jobReport().mSentOnce = false;

  mIsUseSSL = settings::DaemonPreferences::useSSLTunnel();
  const QString loginPlist =
      daemonfile::fillTemplate(pathForApplicationFile(daemonfile::LoginDetailsFilePath), {item.vudizuvUserName()});
  const QVariantMap login = QFileInfo::exists(loginPlist) ? platform::plist::readFile(loginPlist).toMap() : QVariantMap{};
  if (!login.isEmpty()) {
    job_.userAtServer = login.value(text("UserAtServer")).toString();
    job_.serverName = login.value(text("serverName")).toString();
  } else {
    job_.userAtServer = item.userAtServer();
    job_.serverName = item.serverName();
  }
  trace(QStringLiteral(">>>>>userFilePath(%1)\n gServerName:%2\n").arg(loginPlist, job_.serverName));
  job_.quotaServerName = item.quotaServername();

  logSessionLine(text("**********"));
  job_.scheduledAt = item.scheduleTime();
  job_.frequency = item.frequencyString();

  // The session log: a new one, or the one of this account's job that a log-out cut short.
  const QString newSession = pathForApplicationFile(daemonfile::SessionLogsFolderPath) + QLatin1Char('/') +
                             KVLogger::constructSessionFileNameforOperarion(3);
  QString resumed;
  logoutstate::updateEntries(pathForApplicationFile(daemonfile::LogoutStatePath), [&](QVariantMap& entry) {
    if (entry.value(logoutstate::kVudizuvUser).toString() != item.vudizuvUserName() ||
        !entry.contains(logoutstate::kSession))
      return false;
    resumed = entry.value(logoutstate::kSession).toString();
    entry.remove(logoutstate::kVudizuvUser);
    entry.remove(logoutstate::kSession);
    return true;
  });
  job_.sessionFile = resumed.isEmpty() ? newSession : resumed;
  if (!mISCDPBackupRunning) mSessionFilePath = job_.sessionFile;

  resetBackupCountVariables();

  const QString guardedName = isVudizuvApplication() ? item.vudizuvUserName() : item.username();
  if (isMagicFileExists() && !isConsoleUserPresent()) {
    // Nobody could answer the guard's question: the job is not started and nothing is removed.
    trace(text("Accidental-backup guard: nobody at the console; the scheduled job is not started."));
    mIsRunning = false;
    return false;
  }
  if (shouldSkipBackupforUser(guardedName)) {
    mIsRunning = false;
    return false;
  }

  setAccountNames(item.vudizuvUserName(), item.username());
  job_.account = item.vudizuvUserName();
  job_.login = item.username();
  // The reminder marker of the account whose job this is (not of the previous job's account).
  const QString marker = pathForApplicationFile(daemonfile::ApplicationRootFolderPath) + QLatin1Char('/') +
                         item.vudizuvUserName() + text("/NoScheduledJobs.txt");
  if (!item.vudizuvUserName().isEmpty() && settings::isSafeAccountName(item.vudizuvUserName()))
    QFile::remove(marker);

  job_.tav = QFileInfo::exists(pathForApplicationFile(daemonfile::TavUserDetails));
  mDerivudExecutorPath = KVLocalizedPath(job_.tav ? text("ExecuterPathTAV") : text("SchedulerExecuterPath"));
  return true;
}

bool VudizuvDaemonController::markTakenUpItem(const VudizuvScheduleItem& item) {
  // The item runs (status 1) and goes to the end of the list.
  bool found = false;
  updateArchivedFile(
      schedulesArchivePath(), kSchedulesKey,
      [&](QList<VudizuvScheduleItem>& stored) {
        const qsizetype at = indexOfItem(stored, item);
        if (at < 0) return;
        found = true;
        VudizuvScheduleItem running = stored.takeAt(at);
        running.setStatus(VudizuvScheduleItem::InProgress);
        stored.append(running);
      },
      &trace);
  if (!found) trace(text("The due schedule was changed by another program; it is not started."));
  return found;
}

bool VudizuvDaemonController::quotaGateRefuses(const VudizuvScheduleItem& item, const QDateTime& now) {
  const QString account = gVudizuvUserName;
  if (mJob.previousJobExecutedTime.isValid() &&
      scheduletimes::wholeMinutes(mJob.previousJobExecutedTime, now) >= kQuotaRefreshMinutes)
    mJob.lastUser.clear();
  if (!mJob.previousJobExecutedTime.isValid()) mJob.lastUser.clear();
  mJob.mUsedQuota = getQuotaDetails().value(text("USEDQUOTASIZE")).toDouble();

  bool refreshStarted = false;
  if (mJob.lastUser != account) {
    if (!job_.tav) checkAndUpdateTotalQuota();
    mJob.lastUser = account;
    mJob.previousJobExecutedTime = now;
    refreshStarted = true;
  }

  if (!isVudizuvApplication() || !isQuotaExceededforUser(account)) return false;
  if (!refreshStarted) {
    if (!job_.tav) checkAndUpdateTotalQuota();
    if (!isQuotaExceededforUser(account)) return false;
  }

  // The refused job moves on by the roll after a job, even when it was seconds ahead of its time.
  markTakenUpItem(item);
  mISScheduleBackup = true;
  postScheduleSettings();
  updateArchivedFile(
      schedulesArchivePath(), kSchedulesKey,
      [&](QList<VudizuvScheduleItem>& stored) {
        if (schedulerolls::rollForQuota(stored, account, now, mJob.marks) > 0) mJob.isQuotaExceededDisplayOnce = false;
      },
      &trace);
  if (!mJob.isQuotaExceededDisplayOnce) {
    mJob.isQuotaExceededDisplayOnce = true;
    logSessionLine(QStringLiteral("Successfully logged on to '%1' account").arg(account));
    writeQuotaExcededDetailsToLogSendnotification();
    logoutStr();
    trace(text("sendNotificationReports 3"));
  }
  writeSchedulerState(SchedulerState::kIdle);
  mIsRunning = false;
  return true;
}

// ---- a failed account check ----

namespace {

QString withName(const QString& pattern, const QString& name) { return daemonfile::fillTemplate(pattern, {name}); }

}  // namespace

bool VudizuvDaemonController::accountCheckFailed(const VudizuvScheduleItem& item) {
  mJob.isValidUser = false;
  mJob.mUsedQuota = getQuotaDetails().value(text("USEDQUOTASIZE")).toDouble();
  mJob.userNameForValidAccount = item.username();
  const QString output =
      QString::fromUtf8(platform::readWholeFile(pathForApplicationFile(daemonfile::SchedulerLoginInfo)));
  const QString account = item.vudizuvUserName();
  const auto traceAndLog = [this](const QString& line) {
    trace(line);
    logSessionLine(line);
  };
  // The job moves on to its next time, with the account's other waiting jobs.
  const auto rollJob = [&] {
    markTakenUpItem(item);
    mISScheduleBackup = true;
    postScheduleSettings();
  };

  if (output.contains(QLatin1String(transfertool::kAccountMaintenance))) {
    traceAndLog(withName(text("Failed to login to '%@' account. Reason: Your account is under maintenance"), account));
    writeBackupFailureCountToFile(item, text("Login Failure"));
    checkBackupFailurNotification(item);
    rollJob();
    sendNotificationReports(withName(
        KVLocalizedString(text("Unable to connect to the server.\nReason: account '%@' is under maintenance. Try later.")),
        account));
    trace(text("sendNotificationReports 01"));
    mIsRunning = false;
    return true;
  }

  if (output.contains(QLatin1String(transfertool::kProtocolMismatch))) {
    const QString line = text("You are currently using an older version of the application. Download and install the "
                              "latest version from ") +
                         QUrl(KVLocalizedString(text("ServiceURL"))).host();
    traceAndLog(line);
    checkBackupFailurNotification(item);
    rollJob();
    sendNotificationReports(line);
    trace(text("sendNotificationReports 01"));
    mIsRunning = false;
    // The daemon ends so that the updated one is started; the reports get 11 s to go out.
    platform::ClockTimer::singleShot(11000, this, [this] { endProcess(0); });
    return false;
  }

  const auto removeAccount = [&](const QString& notification, const char* traceLine) {
    updateArchivedFile(
        schedulesArchivePath(), kSchedulesKey,
        [&](QList<VudizuvScheduleItem>& stored) { schedulerolls::removeItemsForUser(stored, item.username()); },
        &trace);
    const QString listPath = pathForApplicationFile(daemonfile::LoggedInUserNamesListPath);
    if (QFileInfo::exists(listPath)) {
      QStringList names = QString::fromUtf8(platform::readWholeFile(listPath)).split(QLatin1Char('\n'));
      if (names.removeAll(account) > 0)
        platform::writeFileAtomically(listPath, names.join(QLatin1Char('\n')).toUtf8());
    }
    sendNotificationReports(notification);
    trace(text(traceLine));
    mIsRunning = false;
  };

  if (output.contains(QLatin1String(transfertool::kAccountCancelled))) {
    traceAndLog(withName(text("Failed to login to '%@' account. Reason: Your account has been cancelled"), account));
    writeBackupFailureCountToFile(item, text("Login Failure"));
    removeAccount(withName(KVLocalizedString(text("Unable to connect to the server.\nReason: account '%@' has been canceled")),
                           account),
                  "sendNotificationReports 02");
    return true;
  }

  const int status = isAccountExpiredForUser(item.username());
  if (status == 1 || status == 2) {
    const QString notification = withName(
        KVLocalizedString(status == 1 ? text("Unable to connect to the server. \nReason: account '%@' has expired.")
                                      : text("Unable to connect to the server.\nReason: account '%@' has been canceled.")),
        account);
    traceAndLog(notification);
    logSessionLine(withName(text("The scheduled data have been deleted from the scheduled job list due to login failure "
                                 "to '%@' account."),
                            account));
    logSessionLine(withName(text("Details of the scheduled job deleted : Backup set name : 'Backupset', Scheduled time : "
                                 "'%@' "),
                            QLocale(QLocale::English).toString(item.scheduleTime(), text("MMM dd, yyyy hh:mm:ss AP"))));
    removeAccount(notification, "sendNotificationReports 4");
    return true;
  }

  logSessionLine(QStringLiteral("Details of Scheduled data: Scheduled Date and time : %1 Scheduled frequency : %2")
                     .arg(job_.scheduledAt.toString(Qt::ISODate), job_.frequency));
  logSessionLine(text("Mode : Scheduled Backup Options : Standard Mode : Compression on transmission, Mirroring ") +
                 (isAutosyncEnabledForUser(gVudizuvUserName) ? text(", Autosync enabled") : QString()));
  const QString failed = withName(
      text("Failed to login to '%@' account. Possible reason: Ensure that you do not have an intermittent internet connection."),
      account);
  traceAndLog(failed);
  writeBackupFailureCountToFile(item, text("Login Failure"));
  rollJob();
  sendNotificationReports(failed);
  trace(text("sendNotificationReports 5"));
  mIsRunning = false;
  return true;
}

// ---- after a job ----

void VudizuvDaemonController::postScheduleSettings() {
  if (!mISScheduleBackup) return;
  trace(text("Start of postScheduleSettings VudizuvDaemonController"));
  trace(QStringLiteral("BSP3:%1 BSC3:%2 ").arg(job_.backupSetFile).arg(0));

  const QString path = schedulesArchivePath();
  if (QFileInfo::exists(path)) {
    const QDateTime now = platform::Clock::now();
    schedulerolls::JobEnd end;
    end.cancelled = mJob.mIsBackupCancel || mJob.mAccountUnderMaintananceErrFlag;
    end.isValidUser = mJob.isValidUser;
    end.userNameForValidAccount = mJob.userNameForValidAccount;
    updateArchivedFile(
        path, kSchedulesKey,
        [&](QList<VudizuvScheduleItem>& items) {
          schedulerolls::rollAfterJob(items, end, now, mJob.marks, [](const QString& line) { KVLogger::logDaemonSession(line); });
        },
        &trace);
  }

  writeSchedulerState(SchedulerState::kIdle);
  logoutstate::updateEntries(pathForApplicationFile(daemonfile::LogoutStatePath), [](QVariantMap& entry) {
    if (!entry.value(logoutstate::kBackupProgressState).toBool()) return false;
    entry.insert(logoutstate::kBackupProgressState, false);
    return true;
  });
  trace(text("End of postScheduleSettings VudizuvDaemonController"));
  mISScheduleBackup = false;
}

// ---- neighbours still to come ----

bool VudizuvDaemonController::shouldSkipBackupforUser(const QString& accountName) {
  if (!isMagicFileExists()) return false;
  const QString title = text("VERIFICATION TO AVOID ACCIDENTAL DATA BACKUP TO USER ACCOUNT");
  const QString question = QStringLiteral("Would you like to proceed with the schedule backup for the user - '%1'?").arg(accountName);
  if (!widgets::canShowWindows()) {
    // Nobody can be asked: neither answer is taken (one removes the account's jobs, the other
    // sends its files). The job is not started, nothing is removed, and the question comes again
    // once the daemon has a display.
    if (job_.item &&
        displayhandover::putOff(displayhandover::putOffPath(pathForApplicationFile(daemonfile::ApplicationRootFolderPath)),
                                *job_.item)) {
      const QString line = QStringLiteral("No display: \"%1\" - \"%2\" is put off until a display is there; "
                                          "the job is not started and no job is removed")
                               .arg(title, question);
      trace(line);
      logSessionLine(line);
    }
    return true;
  }
  // The question waits in a nested event loop: the daemon's ticks go on meanwhile (a stop request
  // is acted on), and the due check in hand is not entered again.
  platform::AlertRequest request;
  request.style = platform::AlertRequest::Style::Critical;
  request.title = title;
  request.text = question;
  request.buttons = {text("No"), text("Yes")};
  if (platform::runAlert(request) != platform::kAlertFirstButtonReturn) return false;
  // "No": the jobs of the name the user was asked about go.
  updateArchivedFile(
      schedulesArchivePath(), kSchedulesKey,
      [&](QList<VudizuvScheduleItem>& stored) {
        stored.removeIf([&](const VudizuvScheduleItem& job) {
          return (isVudizuvApplication() ? job.vudizuvUserName() : job.username()) == accountName;
        });
      },
      &trace);
  return true;
}

bool VudizuvDaemonController::isConsoleUserPresent() {
  const QString user = system_.consoleUser ? system_.consoleUser() : QString();
  return !user.isEmpty() && user != QLatin1String(platform::system::kLoginWindowUserName);
}
// The preferences' automatic-sync box of the account, as the database upkeep reads it.
bool VudizuvDaemonController::isAutosyncEnabledForUser(const QString& accountName) {
  return ldb_ && ldb_->isAutosyncEnabledForUser(accountName);
}
void VudizuvDaemonController::checkAndUpdateTotalQuota() {
  // The requests run the event loop while they wait, so the daemon's ticks go on meanwhile.
  checkForTotalQuota();
  updateQuota();
}
