// The scheduler's schedule side: the start-up upgrade and re-arming of the schedules archive,
// the due check of the 5-second tick and the roll after a job.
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
#include "daemon/schedule/Scheduler.h"
#include "daemon/schedule/ScheduleRolls.h"
#include "daemon/scheduling/LogoutState.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/ClockTimer.h"
#include "platform/PropertyList.h"
#include "platform/System.h"
#include "daemon/scheduling/DaemonFileTable.h"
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

void trace(const QString& line) { KVLogger::logDaemonTrace(line); }

}  // namespace

namespace schedule {

Scheduler::Scheduler(Host& host, ScheduleJob& job, launch::SchedulerTunnel& tunnel)
    : host_(host), job_(job), tunnel_(tunnel), accountChecks_(host, job) {}

QString Scheduler::schedulesArchivePath() { return host_.pathForApplicationFile(daemonfile::SchedulerSettingsFile); }

// ---- start-up ----

void Scheduler::resettingOldSchedules() {
  const QString path = schedulesArchivePath();
  if (!QFileInfo::exists(path)) return;
  updateArchivedFile(path, kSchedulesKey,
                     [](QList<VudizuvScheduleItem>& items) { schedulerolls::resettingOldSchedules(items); },
                     &trace);
}

void Scheduler::configureScheduledItems() {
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

void Scheduler::reportKeptAsideSchedules() {
  const QString program = QStringLiteral("VudizuvDaemon");
  const QStringList copies = untoldKeptAsideArchives(schedulesArchivePath(), program);
  if (copies.isEmpty()) return;
  const QString notice = keptAsideArchivesNotice(copies);
  trace(notice);
  KVLogger::logDaemonSession(notice);
  QVariantMap info = host_.notificationInfoForMessage(notice);
  info.insert(text("Title"), text("Scheduled backup jobs lost"));
  host_.showDesktopNotification(info);
  markKeptAsideArchivesTold(schedulesArchivePath(), program, copies);
}

// ---- the due check ----

void Scheduler::readReferenceFile() {
  if (host_.isScheduleBackup() || memory_.dueCheckInHand) return;
  memory_.dueCheckInHand = true;
  const std::shared_ptr<void> release(nullptr, [this](void*) { memory_.dueCheckInHand = false; });
  job_.userNameForValidAccount.clear();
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
        host_.checkBackupFailurNotification(item);
      continue;
    }

    if (host_.isContinuousPassRunning()) {
      // The pass is asked to stop once; later ticks wait for it, at most 63 s in all, so the
      // daemon's other timers keep being served meanwhile.
      if (!memory_.continuousCancelAskedAt.isValid()) {
        host_.logSessionLine(text("Continuous Backup operation is canceled due the occurence of schedule job----"));
        host_.cancelContinuousPass();
        memory_.continuousCancelAskedAt = now;
      }
      if (memory_.continuousCancelAskedAt.secsTo(now) < kContinuousStopWaitSeconds) return;
      host_.setRunning(false);
      host_.setContinuousPassRunning(false);
    } else if (host_.isRunning()) {
      return;
    }
    memory_.continuousCancelAskedAt = QDateTime();

    // A new job: nothing of the previous one is carried over.
    ScheduledJob job;
    if (!prepareDueItem(item, job)) continue;

    if (!host_.checkAccount(item.username(), job)) {
      if (!accountCheckFailed(item, job)) return;
      continue;
    }
    host_.setTAVBandwidthFileForUser(item.username());
    job_.isValidUser = true;
    job_.userNameForValidAccount = item.username();
    accountChecks_.isBusinessUser(job.account);

    if (!host_.shouldExecuteBackupForUser(job.account)) {
      host_.setRunning(false);
      job_.isValidUser = false;
      markTakenUpItem(item);
      host_.setScheduleBackup(true);
      postScheduleSettings(job.backupSetFile);
      const QString deferred = text("Schedule backup will be set to next frequency as an interactive backup is in progress.");
      trace(deferred);
      host_.sendNotificationReports(job, deferred);
      trace(text("sendNotificationReports 2"));
      job_.userNameForValidAccount.clear();
      return;
    }

    if (quotaGateRefuses(item, job, now)) continue;

    if (!markTakenUpItem(item)) {
      host_.setRunning(false);
      return;
    }
    // The job is complete: where it goes and when it must stop are decided as it is taken up,
    // and it is handed on as one value.
    job.destination = host_.destinationFor(job.account);
    host_.readCutOff(job);
    if (host_.isContinuousPassRunning())
      host_.startBackupProcessAfterDelay(job);
    else
      host_.startProcessForUser(job);
    return;  // one start per tick
  }
}

void Scheduler::rollNotDueItem(const VudizuvScheduleItem& item, const QDateTime& now) {
  VudizuvScheduleItem rolled = item;
  const bool keep = schedulerolls::rollNotDue(rolled, now, memory_.marks);
  if (keep && item.frequency() == VudizuvScheduleItem::Hourly)
    trace(QStringLiteral("\nSEETING222(%1)\n").arg(rolled.scheduleTime().toString(Qt::ISODate)));

  logoutstate::updateEntries(host_.pathForApplicationFile(daemonfile::LogoutStatePath), [&](QVariantMap& entry) {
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

bool Scheduler::prepareDueItem(const VudizuvScheduleItem& item, ScheduledJob& job) {
  trace(QStringLiteral("In  readReferenceFiles of VudizuvDaemonController -- Initiating a configured schedule (%1)")
            .arg(item.scheduleTime().toString(Qt::ISODate)));
  host_.setRunning(true);
  host_.newJobTakenUp();
  job.password = decryptedString(item.password());
  job.item = item;
  job.item->setStatus(VudizuvScheduleItem::InProgress);
  job.backupSetFile = item.processReferenceFile();
  trace(QStringLiteral("BSP1:%1").arg(job.backupSetFile));
  // A new job may make its own server look-up.
  memory_.scriptCallMade = false;

  host_.setUseSSLTunnel(settings::DaemonPreferences::useSSLTunnel());
  const QString loginPlist =
      daemonfile::fillTemplate(host_.pathForApplicationFile(daemonfile::LoginDetailsFilePath), {item.vudizuvUserName()});
  const QVariantMap login = QFileInfo::exists(loginPlist) ? platform::plist::readFile(loginPlist).toMap() : QVariantMap{};
  if (!login.isEmpty()) {
    job.userAtServer = login.value(text("UserAtServer")).toString();
    job.serverName = login.value(text("serverName")).toString();
  } else {
    job.userAtServer = item.userAtServer();
    job.serverName = item.serverName();
  }
  trace(QStringLiteral(">>>>>userFilePath(%1)\n gServerName:%2\n").arg(loginPlist, job.serverName));
  job.quotaServerName = item.quotaServername();

  host_.logSessionLine(text("**********"));
  job.scheduledAt = item.scheduleTime();
  job.frequency = item.frequencyString();

  // The session log: a new one, or the one of this account's job that a log-out cut short.
  const QString newSession = host_.pathForApplicationFile(daemonfile::SessionLogsFolderPath) + QLatin1Char('/') +
                             KVLogger::constructSessionFileNameforOperarion(3);
  QString resumed;
  logoutstate::updateEntries(host_.pathForApplicationFile(daemonfile::LogoutStatePath), [&](QVariantMap& entry) {
    if (entry.value(logoutstate::kVudizuvUser).toString() != item.vudizuvUserName() ||
        !entry.contains(logoutstate::kSession))
      return false;
    resumed = entry.value(logoutstate::kSession).toString();
    entry.remove(logoutstate::kVudizuvUser);
    entry.remove(logoutstate::kSession);
    return true;
  });
  job.sessionFile = resumed.isEmpty() ? newSession : resumed;
  if (!host_.isContinuousPassRunning()) host_.setSessionFilePath(job.sessionFile);

  host_.resetBackupCountVariables();

  const QString guardedName = ::isVudizuvApplication() ? item.vudizuvUserName() : item.username();
  if (isMagicFileExists() && !isConsoleUserPresent()) {
    // Nobody could answer the guard's question: the job is not started and nothing is removed.
    trace(text("Accidental-backup guard: nobody at the console; the scheduled job is not started."));
    host_.setRunning(false);
    return false;
  }
  if (shouldSkipBackupforUser(guardedName, job)) {
    host_.setRunning(false);
    return false;
  }

  host_.setAccountNames(item.vudizuvUserName(), item.username());
  job.account = item.vudizuvUserName();
  job.login = item.username();
  // The reminder marker of the account whose job this is (not of the previous job's account).
  const QString marker = host_.pathForApplicationFile(daemonfile::ApplicationRootFolderPath) + QLatin1Char('/') +
                         item.vudizuvUserName() + text("/NoScheduledJobs.txt");
  if (!item.vudizuvUserName().isEmpty() && settings::isSafeAccountName(item.vudizuvUserName()))
    QFile::remove(marker);

  job.tav = QFileInfo::exists(host_.pathForApplicationFile(daemonfile::TavUserDetails));
  host_.setExecutorPath(KVLocalizedPath(job.tav ? text("ExecuterPathTAV") : text("SchedulerExecuterPath")));
  return true;
}

bool Scheduler::markTakenUpItem(const VudizuvScheduleItem& item) {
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

bool Scheduler::quotaGateRefuses(const VudizuvScheduleItem& item, const ScheduledJob& job, const QDateTime& now) {
  const QString account = job.account;
  if (memory_.previousJobExecutedTime.isValid() &&
      scheduletimes::wholeMinutes(memory_.previousJobExecutedTime, now) >= kQuotaRefreshMinutes)
    memory_.lastUser.clear();
  if (!memory_.previousJobExecutedTime.isValid()) memory_.lastUser.clear();
  job_.mUsedQuota = host_.getQuotaDetails().value(text("USEDQUOTASIZE")).toDouble();

  bool refreshStarted = false;
  if (memory_.lastUser != account) {
    if (!job.tav) host_.refreshQuota(job);
    memory_.lastUser = account;
    memory_.previousJobExecutedTime = now;
    refreshStarted = true;
  }

  if (!::isVudizuvApplication() || !host_.isQuotaExceeded(account)) return false;
  if (!refreshStarted) {
    if (!job.tav) host_.refreshQuota(job);
    if (!host_.isQuotaExceeded(account)) return false;
  }

  // The refused job moves on by the roll after a job, even when it was seconds ahead of its time.
  markTakenUpItem(item);
  host_.setScheduleBackup(true);
  postScheduleSettings(job.backupSetFile);
  updateArchivedFile(
      schedulesArchivePath(), kSchedulesKey,
      [&](QList<VudizuvScheduleItem>& stored) {
        if (schedulerolls::rollForQuota(stored, account, now, memory_.marks) > 0) memory_.isQuotaExceededDisplayOnce = false;
      },
      &trace);
  if (!memory_.isQuotaExceededDisplayOnce) {
    memory_.isQuotaExceededDisplayOnce = true;
    host_.logSessionLine(QStringLiteral("Successfully logged on to '%1' account").arg(account));
    host_.reportQuotaExceeded(job);
    host_.writeLogoutLine();
    trace(text("sendNotificationReports 3"));
  }
  host_.writeSchedulerState(SchedulerState::kIdle);
  host_.setRunning(false);
  return true;
}

// ---- a failed account check ----

namespace {

QString withName(const QString& pattern, const QString& name) { return daemonfile::fillTemplate(pattern, {name}); }

}  // namespace

bool Scheduler::accountCheckFailed(const VudizuvScheduleItem& item, const ScheduledJob& job) {
  job_.isValidUser = false;
  job_.mUsedQuota = host_.getQuotaDetails().value(text("USEDQUOTASIZE")).toDouble();
  job_.userNameForValidAccount = item.username();
  const QString output =
      QString::fromUtf8(platform::readWholeFile(host_.pathForApplicationFile(daemonfile::SchedulerLoginInfo)));
  const QString account = item.vudizuvUserName();
  const auto traceAndLog = [this](const QString& line) {
    trace(line);
    host_.logSessionLine(line);
  };
  // The job moves on to its next time, with the account's other waiting jobs.
  const auto rollJob = [&] {
    markTakenUpItem(item);
    host_.setScheduleBackup(true);
    postScheduleSettings(job.backupSetFile);
  };

  if (output.contains(QLatin1String(transfertool::kAccountMaintenance))) {
    traceAndLog(withName(text("Failed to login to '%@' account. Reason: Your account is under maintenance"), account));
    host_.writeBackupFailureCountToFile(item, text("Login Failure"));
    host_.checkBackupFailurNotification(item);
    rollJob();
    host_.sendNotificationReports(
        job, withName(KVLocalizedString(
                          text("Unable to connect to the server.\nReason: account '%@' is under maintenance. Try later.")),
                      account));
    trace(text("sendNotificationReports 01"));
    host_.setRunning(false);
    return true;
  }

  if (output.contains(QLatin1String(transfertool::kProtocolMismatch))) {
    const QString line = text("You are currently using an older version of the application. Download and install the "
                              "latest version from ") +
                         QUrl(KVLocalizedString(text("ServiceURL"))).host();
    traceAndLog(line);
    host_.checkBackupFailurNotification(item);
    rollJob();
    host_.sendNotificationReports(job, line);
    trace(text("sendNotificationReports 01"));
    host_.setRunning(false);
    // The daemon ends so that the updated one is started; the reports get 11 s to go out.
    platform::ClockTimer::singleShot(11000, &timers_, [this] { host_.endProcess(0); });
    return false;
  }

  const auto removeAccount = [&](const QString& notification, const char* traceLine) {
    updateArchivedFile(
        schedulesArchivePath(), kSchedulesKey,
        [&](QList<VudizuvScheduleItem>& stored) { schedulerolls::removeItemsForUser(stored, item.username()); },
        &trace);
    const QString listPath = host_.pathForApplicationFile(daemonfile::LoggedInUserNamesListPath);
    if (QFileInfo::exists(listPath)) {
      QStringList names = QString::fromUtf8(platform::readWholeFile(listPath)).split(QLatin1Char('\n'));
      if (names.removeAll(account) > 0)
        platform::writeFileAtomically(listPath, names.join(QLatin1Char('\n')).toUtf8());
    }
    host_.sendNotificationReports(job, notification);
    trace(text(traceLine));
    host_.setRunning(false);
  };

  if (output.contains(QLatin1String(transfertool::kAccountCancelled))) {
    traceAndLog(withName(text("Failed to login to '%@' account. Reason: Your account has been cancelled"), account));
    host_.writeBackupFailureCountToFile(item, text("Login Failure"));
    removeAccount(withName(KVLocalizedString(text("Unable to connect to the server.\nReason: account '%@' has been canceled")),
                           account),
                  "sendNotificationReports 02");
    return true;
  }

  const int status = accountChecks_.isAccountExpiredForUser(item.username(), job.password);
  if (status == 1 || status == 2) {
    const QString notification = withName(
        KVLocalizedString(status == 1 ? text("Unable to connect to the server. \nReason: account '%@' has expired.")
                                      : text("Unable to connect to the server.\nReason: account '%@' has been canceled.")),
        account);
    traceAndLog(notification);
    host_.logSessionLine(withName(text("The scheduled data have been deleted from the scheduled job list due to login "
                                       "failure to '%@' account."),
                                  account));
    host_.logSessionLine(withName(text("Details of the scheduled job deleted : Backup set name : 'Backupset', Scheduled "
                                       "time : '%@' "),
                                  QLocale(QLocale::English).toString(item.scheduleTime(), text("MMM dd, yyyy hh:mm:ss AP"))));
    removeAccount(notification, "sendNotificationReports 4");
    return true;
  }

  host_.logSessionLine(QStringLiteral("Details of Scheduled data: Scheduled Date and time : %1 Scheduled frequency : %2")
                           .arg(job.scheduledAt.toString(Qt::ISODate), job.frequency));
  host_.logSessionLine(text("Mode : Scheduled Backup Options : Standard Mode : Compression on transmission, Mirroring ") +
                       (host_.isAutosyncEnabledForUser(host_.shownAccountName()) ? text(", Autosync enabled") : QString()));
  const QString failed = withName(
      text("Failed to login to '%@' account. Possible reason: Ensure that you do not have an intermittent internet connection."),
      account);
  traceAndLog(failed);
  host_.writeBackupFailureCountToFile(item, text("Login Failure"));
  rollJob();
  host_.sendNotificationReports(job, failed);
  trace(text("sendNotificationReports 5"));
  host_.setRunning(false);
  return true;
}

// ---- after a job ----

void Scheduler::postScheduleSettings(const QString& backupSetFile) {
  if (!host_.isScheduleBackup()) return;
  trace(text("Start of postScheduleSettings VudizuvDaemonController"));
  trace(QStringLiteral("BSP3:%1 BSC3:%2 ").arg(backupSetFile).arg(0));

  const QString path = schedulesArchivePath();
  if (QFileInfo::exists(path)) {
    const QDateTime now = platform::Clock::now();
    schedulerolls::JobEnd end;
    end.cancelled = job_.mIsBackupCancel || job_.mAccountUnderMaintananceErrFlag;
    end.isValidUser = job_.isValidUser;
    end.userNameForValidAccount = job_.userNameForValidAccount;
    updateArchivedFile(
        path, kSchedulesKey,
        [&](QList<VudizuvScheduleItem>& items) {
          schedulerolls::rollAfterJob(items, end, now, memory_.marks,
                                      [](const QString& line) { KVLogger::logDaemonSession(line); });
        },
        &trace);
  }

  host_.writeSchedulerState(SchedulerState::kIdle);
  logoutstate::updateEntries(host_.pathForApplicationFile(daemonfile::LogoutStatePath), [](QVariantMap& entry) {
    if (!entry.value(logoutstate::kBackupProgressState).toBool()) return false;
    entry.insert(logoutstate::kBackupProgressState, false);
    return true;
  });
  trace(text("End of postScheduleSettings VudizuvDaemonController"));
  host_.setScheduleBackup(false);
}

// ---- the accidental-backup guard ----

bool Scheduler::shouldSkipBackupforUser(const QString& accountName, const ScheduledJob& job) {
  if (!isMagicFileExists()) return false;
  const QString title = text("VERIFICATION TO AVOID ACCIDENTAL DATA BACKUP TO USER ACCOUNT");
  const QString question = QStringLiteral("Would you like to proceed with the schedule backup for the user - '%1'?").arg(accountName);
  if (!widgets::canShowWindows()) {
    // Nobody can be asked: neither answer is taken (one removes the account's jobs, the other
    // sends its files). The job is not started, nothing is removed, and the question comes again
    // once the daemon has a display.
    if (job.item && host_.putOffUntilDisplay(*job.item)) {
      const QString line = QStringLiteral("No display: \"%1\" - \"%2\" is put off until a display is there; "
                                          "the job is not started and no job is removed")
                               .arg(title, question);
      trace(line);
      host_.logSessionLine(line);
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
        stored.removeIf([&](const VudizuvScheduleItem& item) {
          return (::isVudizuvApplication() ? item.vudizuvUserName() : item.username()) == accountName;
        });
      },
      &trace);
  return true;
}

bool Scheduler::isConsoleUserPresent() {
  const QString user = host_.consoleUser();
  return !user.isEmpty() && user != QLatin1String(platform::system::kLoginWindowUserName);
}

void Scheduler::checkAndUpdateTotalQuota(const ScheduledJob& job) {
  // The requests run the event loop while they wait, so the daemon's ticks go on meanwhile.
  const AccountChecks::Account account{host_.shownAccountName(), host_.transferLogin(), job.password, job.quotaServerName};
  accountChecks_.checkForTotalQuota(account);
  accountChecks_.updateQuota(account);
}

}  // namespace schedule
