// The scheduler's members: the start-up re-arming of the schedules archive, the due check of
// the 5-second tick and the roll after a job; the account check with the transfer tool in check
// mode (its output in "SchedulerLoginInfo", the password only in the tool's own environment, the
// run waiting in a local event loop so the daemon's timers are served meanwhile) and the server
// look-ups after it; the small services around the due check and the end of a run.
#include "daemon/schedule/Scheduler.h"

#include "common/logs/KVLogger.h"
#include "common/network/KVXMLParserController.h"
#include "common/network/OnlineLogController.h"
#include "common/network/ProxyController.h"
#include "common/network/ServerNames.h"
#include "common/run/RunCounts.h"
#include "common/schedules/KeptAsideArchives.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/schedules/ScheduleTimes.h"
#include "common/schedules/SchedulerState.h"
#include "common/settings/ApplicationFilePath.h"
#include "common/settings/DaemonPreferences.h"
#include "common/settings/LocalServerSwitch.h"
#include "common/settings/SharedPropertyList.h"
#include "common/settings/StatusFiles.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "common/text/UrlExtensions.h"
#include "common/tool/TransferTool.h"
#include "daemon/database/DaemonLocalDatabase.h"
#include "daemon/database/DatabaseUpkeep.h"
#include "daemon/engines/RunControl.h"
#include "daemon/launch/SchedulerTunnel.h"
#include "daemon/reports/Reporter.h"
#include "daemon/schedule/DisplayHandover.h"
#include "daemon/schedule/ScheduleRolls.h"
#include "daemon/schedule/SessionRecord.h"
#include "daemon/system/AccountFiles.h"
#include "daemon/system/DaemonFileTable.h"
#include "daemon/system/DaemonLife.h"
#include "daemon/system/JobStatusFiles.h"
#include "daemon/system/LogoutState.h"
#include "daemon/system/QuotaFile.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/ClockTimer.h"
#include "platform/ComputerName.h"
#include "platform/FileSystem.h"
#include "platform/PropertyList.h"
#include "platform/System.h"
#include "widgets/AlertPresenter.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QSysInfo>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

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

constexpr int kCheckAttempts = 6;
// From this attempt on a tunnel that was on is given up for the direct connection.
constexpr int kFirstDirectAttempt = 4;
// An account's servers are looked up again only after this many minutes (hourly rule, daily
// rule of TAV accounts).
constexpr qint64 kLookUpMinutes = 60;
constexpr qint64 kDailyLookUpMinutes = 1440;
// The waits after the first, second and third failed account-details request (the third ends it).
const QList<qint64> kLookUpWaits = {30, 60, 60};

// The reminder comes after this many days without scheduled jobs unless the user chose another.
constexpr qint64 kDefaultReminderDays = 7;

}  // namespace

namespace schedule {

Scheduler::Scheduler(const Parts& parts)
    : context_(parts.context),
      state_(parts.state),
      job_(parts.state.record),
      tunnel_(parts.tunnel),
      launch_(parts.launch),
      run_(parts.run),
      reporter_(parts.reporter),
      quota_(parts.quota),
      status_(parts.status),
      life_(parts.life),
      databases_(parts.databases),
      accountChecks_(parts.context, parts.quota, parts.state.record) {}

void Scheduler::report(const ScheduledJob& job, const QString& message) {
  state_.job = job;
  reporter_.report(message);
}

void Scheduler::stopPreviousTransfers() {
  settings::ScheduledCancelFile::stopRSyncOperation();
  tunnel_.stop();
}

QString Scheduler::schedulesArchivePath() { return context_.pathForApplicationFile(daemonfile::SchedulerSettingsFile); }

// ---- start-up ----

void Scheduler::resettingOldSchedules() {
  const QString path = schedulesArchivePath();
  if (!QFileInfo::exists(path)) return;
  updateArchivedFile(
      path, kSchedulesKey, [](QList<VudizuvScheduleItem>& items) { schedulerolls::resettingOldSchedules(items); },
      &KVLogger::logDaemonTrace);
}

void Scheduler::configureScheduledItems() {
  KVLogger::logDaemonTrace(QStringLiteral("Start of configureScheduledItems  "));
  const QString path = schedulesArchivePath();
  if (QFileInfo::exists(path)) {
    const QDateTime now = platform::Clock::now();
    updateArchivedFile(
        path, kSchedulesKey,
        [&](QList<VudizuvScheduleItem>& items) { schedulerolls::configureScheduledItems(items, now); },
        &KVLogger::logDaemonTrace);
  }
  KVLogger::logDaemonTrace(QStringLiteral("End of configureScheduledItems  "));
}

void Scheduler::reportKeptAsideSchedules() {
  const QString program = QStringLiteral("VudizuvDaemon");
  const QStringList copies = untoldKeptAsideArchives(schedulesArchivePath(), program);
  if (copies.isEmpty()) return;
  const QString notice = keptAsideArchivesNotice(copies);
  KVLogger::logDaemonTrace(notice);
  KVLogger::logDaemonSession(notice);
  QVariantMap info =
      reporter_.notificationInfoForMessage(notice, state_.job.item ? state_.job.item->vudizuvUserName() : QString());
  info.insert(QStringLiteral("Title"), QStringLiteral("Scheduled backup jobs lost"));
  reporter_.showDesktopNotification(info);
  markKeptAsideArchivesTold(schedulesArchivePath(), program, copies);
}

// ---- the due check ----

void Scheduler::readReferenceFile() {
  if (state_.isScheduled() || memory_.dueCheckInHand) return;
  memory_.dueCheckInHand = true;
  const std::shared_ptr<void> release(nullptr, [this](void*) { memory_.dueCheckInHand = false; });
  // The last job's roll comes first: the archive is not changed otherwise until it is written.
  if (!writeWhatTheEndOwes()) return;
  if (!state_.isJobInHand() && !state_.isTransferring()) releaseStrandedItems();
  job_.userNameForValidAccount.clear();
  reportKeptAsideSchedules();

  const QList<VudizuvScheduleItem> items =
      initWithContentsOfArchivedFile(schedulesArchivePath(), kSchedulesKey, &KVLogger::logDaemonTrace)
          .value_or(QList<VudizuvScheduleItem>{});
  checkForNoScheduledJobs(items);
  const bool oneTimeHeld = schedulerolls::holdsOneTimeItem(items);
  const QDateTime now = platform::Clock::now();

  for (const VudizuvScheduleItem& item : items) {
    // A refused job's roll that the archive did not take: nothing more until it is written.
    if (memory_.owedRoll) return;
    // While a one-time item waits, recurring items are neither started nor rolled.
    if (item.frequency() != VudizuvScheduleItem::Once && oneTimeHeld) continue;

    if (!schedulerolls::isDue(item, now)) {
      if (item.scheduleTime() < now)
        rollNotDueItem(item, now);
      else
        reporter_.checkBackupFailureNotification(item);
      continue;
    }

    if (state_.isContinuousPass()) {
      // The pass is asked to stop once; later ticks wait for it, at most 63 s in all, so the
      // daemon's other timers keep being served meanwhile.
      if (!memory_.continuousCancelAskedAt.isValid()) {
        context_.logSessionLine(
            QStringLiteral("Continuous Backup operation is canceled due the occurence of schedule job----"));
        run_.cancel(QString());
        memory_.continuousCancelAskedAt = now;
      }
      if (memory_.continuousCancelAskedAt.secsTo(now) < kContinuousStopWaitSeconds) return;
      state_.setJobInHand(false);
      state_.setContinuousPass(false);
    } else if (state_.isJobInHand()) {
      return;
    }
    memory_.continuousCancelAskedAt = QDateTime();

    // A new job: nothing of the previous one is carried over.
    ScheduledJob job;
    if (!prepareDueItem(item, job)) continue;

    if (!accounts_->checkAccount(item.username(), job)) {
      if (!accountCheckFailed(item, job)) return;
      continue;
    }
    // The sign-in name's throttle file, which the pause of every program writes, not the tool's
    // login's.
    const auto [first, second] = bandwidthFileOptions(item.vudizuvUserName());
    state_.bandwidthFiles = {first, second};
    job_.isValidUser = true;
    job_.userNameForValidAccount = item.username();
    accountChecks_.isBusinessUser(job.account);

    if (!status_.mayBackUp(job.account)) {
      state_.setJobInHand(false);
      job_.isValidUser = false;
      markTakenUpItem(item);
      state_.setScheduled(true);
      postScheduleSettings(job.backupSetFile);
      const QString deferred =
          QStringLiteral("Schedule backup will be set to next frequency as an interactive backup is in progress.");
      KVLogger::logDaemonTrace(deferred);
      report(job, deferred);
      KVLogger::logDaemonTrace(QStringLiteral("sendNotificationReports 2"));
      job_.userNameForValidAccount.clear();
      return;
    }

    if (quotaGateRefuses(item, job, now)) continue;

    if (!markTakenUpItem(item)) {
      state_.setJobInHand(false);
      return;
    }
    // The job is complete: where it goes and when it must stop are decided as it is taken up,
    // and it is handed on as one value.
    job.destination = launch_.destinationFor(job.account);
    launch_.readCutOff(job);
    if (state_.isContinuousPass())
      launch_.startBackupProcessAfterDelay(job);
    else
      launch_.startProcessForUser(job);
    return;  // one start per tick
  }
}

void Scheduler::rollNotDueItem(const VudizuvScheduleItem& item, const QDateTime& now) {
  VudizuvScheduleItem rolled = item;
  const bool keep = schedulerolls::rollNotDue(rolled, now, memory_.marks);
  if (keep && item.frequency() == VudizuvScheduleItem::Hourly)
    KVLogger::logDaemonTrace(QStringLiteral("\nSEETING222(%1)\n").arg(rolled.scheduleTime().toString(Qt::ISODate)));

  logoutstate::updateEntries(context_.pathForApplicationFile(daemonfile::LogoutStatePath), [&](QVariantMap& entry) {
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
      &KVLogger::logDaemonTrace);
}

bool Scheduler::prepareDueItem(const VudizuvScheduleItem& item, ScheduledJob& job) {
  KVLogger::logDaemonTrace(
      QStringLiteral("In  readReferenceFiles of VudizuvDaemonController -- Initiating a configured schedule (%1)")
          .arg(item.scheduleTime().toString(Qt::ISODate)));
  state_.setJobInHand(true);
  state_.report.mSentOnce = false;  // the report of the job before is forgotten
  job.password = decryptedString(item.password());
  job.item = item;
  job.item->setStatus(VudizuvScheduleItem::InProgress);
  job.backupSetFile = item.processReferenceFile();
  KVLogger::logDaemonTrace(QStringLiteral("BSP1:%1").arg(job.backupSetFile));
  // A new job may make its own server look-up.
  memory_.scriptCallMade = false;

  state_.useTunnel(settings::DaemonPreferences::useSSLTunnel());
  const QString loginPlist = daemonfile::fillTemplate(context_.pathForApplicationFile(daemonfile::LoginDetailsFilePath),
                                                      {item.vudizuvUserName()});
  const QVariantMap login =
      QFileInfo::exists(loginPlist) ? platform::plist::readFile(loginPlist).toMap() : QVariantMap{};
  if (!login.isEmpty()) {
    job.userAtServer = login.value(QStringLiteral("UserAtServer")).toString();
    job.serverName = login.value(QStringLiteral("serverName")).toString();
  } else {
    job.userAtServer = item.userAtServer();
    job.serverName = item.serverName();
  }
  KVLogger::logDaemonTrace(QStringLiteral(">>>>>userFilePath(%1)\n gServerName:%2\n").arg(loginPlist, job.serverName));
  job.quotaServerName = item.quotaServername();

  job.scheduledAt = item.scheduleTime();
  job.frequency = item.frequencyString();

  // The session log: a new one, or the one of this account's job that a log-out cut short.
  const QString newSession = context_.pathForApplicationFile(daemonfile::SessionLogsFolderPath) + QLatin1Char('/') +
                             KVLogger::constructSessionFileNameForOperation(3);
  QString resumed;
  logoutstate::updateEntries(context_.pathForApplicationFile(daemonfile::LogoutStatePath), [&](QVariantMap& entry) {
    if (entry.value(logoutstate::kVudizuvUser).toString() != item.vudizuvUserName() ||
        !entry.contains(logoutstate::kSession))
      return false;
    resumed = entry.value(logoutstate::kSession).toString();
    entry.remove(logoutstate::kVudizuvUser);
    entry.remove(logoutstate::kSession);
    return true;
  });
  job.sessionFile = resumed.isEmpty() ? newSession : resumed;
  if (!state_.isContinuousPass()) context_.setSessionFile(job.sessionFile);
  // The daemon's session log marks the job taken up; the job's own log begins with the same mark
  // when the job starts (never in the log of the job before).
  KVLogger::logDaemonSession(QStringLiteral("**********"));

  job_.resetCounts();

  const QString guardedName = ::isVudizuvApplication() ? item.vudizuvUserName() : item.username();
  if (daemonaccounts::isMagicFileExists() && !isConsoleUserPresent()) {
    // Nobody could answer the guard's question: the job is not started and nothing is removed.
    KVLogger::logDaemonTrace(
        QStringLiteral("Accidental-backup guard: nobody at the console; the scheduled job is not started."));
    state_.setJobInHand(false);
    return false;
  }
  if (shouldSkipBackupForUser(guardedName, job)) {
    state_.setJobInHand(false);
    return false;
  }

  context_.setAccountNames(item.vudizuvUserName(), item.username());
  job.account = item.vudizuvUserName();
  job.login = item.username();
  // The reminder marker of the account whose job this is (not of the previous job's account).
  const QString marker = context_.pathForApplicationFile(daemonfile::ApplicationRootFolderPath) + QLatin1Char('/') +
                         item.vudizuvUserName() + QStringLiteral("/NoScheduledJobs.txt");
  if (!item.vudizuvUserName().isEmpty() && settings::isSafeAccountName(item.vudizuvUserName())) QFile::remove(marker);

  job.tav = QFileInfo::exists(context_.pathForApplicationFile(daemonfile::TavUserDetails));
  state_.executorPath =
      localizedPath(job.tav ? QStringLiteral("ExecuterPathTAV") : QStringLiteral("SchedulerExecuterPath"));
  return true;
}

bool Scheduler::markTakenUpItem(const VudizuvScheduleItem& item) {
  // The item runs (status 1) and goes to the end of the list.
  bool found = false;
  const bool written = updateArchivedFile(
      schedulesArchivePath(), kSchedulesKey,
      [&](QList<VudizuvScheduleItem>& stored) {
        const qsizetype at = indexOfItem(stored, item);
        if (at < 0) return;
        found = true;
        VudizuvScheduleItem running = stored.takeAt(at);
        running.setStatus(VudizuvScheduleItem::InProgress);
        stored.append(running);
      },
      &KVLogger::logDaemonTrace);
  if (!found) {
    KVLogger::logDaemonTrace(QStringLiteral("The due schedule was changed by another program; it is not started."));
    return false;
  }
  if (!written) {
    // The archive cannot record that the job runs (a full disk), nor later its roll: started now,
    // the job would stay due and run again at every tick. It waits until the archive takes it.
    if (!memory_.unmarkedJobTold) {
      const QString line = QStringLiteral("The scheduled backup waits: the schedules could not be written, so its "
                                          "run could not be recorded. It starts once they can be written.");
      KVLogger::logDaemonTrace(line);
      context_.logSessionLine(line);
      memory_.unmarkedJobTold = true;
    }
    return false;
  }
  memory_.unmarkedJobTold = false;
  return true;
}

bool Scheduler::quotaGateRefuses(const VudizuvScheduleItem& item, const ScheduledJob& job, const QDateTime& now) {
  const QString account = job.account;
  if (memory_.previousJobExecutedTime.isValid() &&
      scheduletimes::wholeMinutes(memory_.previousJobExecutedTime, now) >= kQuotaRefreshMinutes)
    memory_.lastUser.clear();
  if (!memory_.previousJobExecutedTime.isValid()) memory_.lastUser.clear();
  job_.mUsedQuota = quota_.details().value(QStringLiteral("USEDQUOTASIZE")).toDouble();

  bool refreshStarted = false;
  if (memory_.lastUser != account) {
    if (!job.tav) accounts_->refreshQuota(job);
    memory_.lastUser = account;
    memory_.previousJobExecutedTime = now;
    refreshStarted = true;
  }

  if (!::isVudizuvApplication() || !run_.quotaExceededFor(account)) return false;
  if (!refreshStarted) {
    if (!job.tav) accounts_->refreshQuota(job);
    if (!run_.quotaExceededFor(account)) return false;
  }

  // The refused job moves on by the roll after a job, even when it was seconds ahead of its time.
  markTakenUpItem(item);
  state_.setScheduled(true);
  postScheduleSettings(job.backupSetFile);
  updateArchivedFile(
      schedulesArchivePath(), kSchedulesKey,
      [&](QList<VudizuvScheduleItem>& stored) {
        if (schedulerolls::rollForQuota(stored, account, now, memory_.marks) > 0)
          memory_.isQuotaExceededDisplayOnce = false;
      },
      &KVLogger::logDaemonTrace);
  if (!memory_.isQuotaExceededDisplayOnce) {
    memory_.isQuotaExceededDisplayOnce = true;
    context_.logSessionLine(QStringLiteral("Successfully logged on to '%1' account").arg(account));
    state_.job = job;
    reporter_.noteQuota(false);
    run_.writeLogoutLine();
    KVLogger::logDaemonTrace(QStringLiteral("sendNotificationReports 3"));
  }
  status_.writeSchedulerState(SchedulerState::kIdle);
  state_.setJobInHand(false);
  return true;
}

// ---- a failed account check ----

namespace {

QString withName(const QString& pattern, const QString& name) { return daemonfile::fillTemplate(pattern, {name}); }

// The preferences' automatic-sync box of the account, as the databases read it (off before they
// are opened).
bool isAutosyncEnabled(daemonldb::DatabaseUpkeep& databases, const QString& account) {
  daemonldb::DaemonLocalDatabase* database = databases.database();
  return database && database->isAutosyncEnabledForUser(account);
}

}  // namespace

bool Scheduler::accountCheckFailed(const VudizuvScheduleItem& item, const ScheduledJob& job) {
  job_.isValidUser = false;
  job_.mUsedQuota = quota_.details().value(QStringLiteral("USEDQUOTASIZE")).toDouble();
  job_.userNameForValidAccount = item.username();
  const QString output =
      QString::fromUtf8(platform::readWholeFile(context_.pathForApplicationFile(daemonfile::SchedulerLoginInfo)));
  const QString account = item.vudizuvUserName();
  const auto traceAndLog = [this](const QString& line) {
    KVLogger::logDaemonTrace(line);
    context_.logSessionLine(line);
  };
  // The job moves on to its next time, with the account's other waiting jobs.
  const auto rollJob = [&] {
    markTakenUpItem(item);
    state_.setScheduled(true);
    postScheduleSettings(job.backupSetFile);
  };

  if (output.contains(QLatin1String(transfertool::kAccountMaintenance))) {
    traceAndLog(withName(QStringLiteral("Failed to login to '%@' account. Reason: Your account is under maintenance"),
                         account));
    reporter_.writeBackupFailureCountToFile(item, QStringLiteral("Login Failure"));
    reporter_.checkBackupFailureNotification(item);
    rollJob();
    report(job,
           withName(localizedString(QString::fromLatin1(
                        "Unable to connect to the server.\nReason: account '%@' is under maintenance. Try later.")),
                    account));
    KVLogger::logDaemonTrace(QStringLiteral("sendNotificationReports 01"));
    state_.setJobInHand(false);
    return true;
  }

  if (output.contains(QLatin1String(transfertool::kProtocolMismatch))) {
    const QString line =
        QString::fromLatin1("You are currently using an older version of the application. Download and install the "
                            "latest version from ") +
        QUrl(localizedString(QStringLiteral("ServiceURL"))).host();
    traceAndLog(line);
    reporter_.checkBackupFailureNotification(item);
    rollJob();
    report(job, line);
    KVLogger::logDaemonTrace(QStringLiteral("sendNotificationReports 01"));
    state_.setJobInHand(false);
    // The daemon ends so that the updated one is started; the reports get 11 s to go out.
    platform::ClockTimer::singleShot(11000, &timers_, [this] { life_.endProcess(0); });
    return false;
  }

  const auto removeAccount = [&](const QString& notification, const char* traceLine) {
    updateArchivedFile(
        schedulesArchivePath(), kSchedulesKey,
        [&](QList<VudizuvScheduleItem>& stored) { schedulerolls::removeItemsForUser(stored, item.username()); },
        &KVLogger::logDaemonTrace);
    const QString listPath = context_.pathForApplicationFile(daemonfile::LoggedInUserNamesListPath);
    if (QFileInfo::exists(listPath)) {
      QStringList names = QString::fromUtf8(platform::readWholeFile(listPath)).split(QLatin1Char('\n'));
      if (names.removeAll(account) > 0) platform::writeFileAtomically(listPath, names.join(QLatin1Char('\n')).toUtf8());
    }
    report(job, notification);
    KVLogger::logDaemonTrace(QString::fromLatin1(traceLine));
    state_.setJobInHand(false);
  };

  if (output.contains(QLatin1String(transfertool::kAccountCancelled))) {
    traceAndLog(
        withName(QStringLiteral("Failed to login to '%@' account. Reason: Your account has been cancelled"), account));
    reporter_.writeBackupFailureCountToFile(item, QStringLiteral("Login Failure"));
    removeAccount(
        withName(
            localizedString(QStringLiteral("Unable to connect to the server.\nReason: account '%@' has been canceled")),
            account),
        "sendNotificationReports 02");
    return true;
  }

  const int status = accountChecks_.isAccountExpiredForUser(item.username(), job.password);
  if (status == 1 || status == 2) {
    const QString notification = withName(
        localizedString(
            status == 1 ? QStringLiteral("Unable to connect to the server. \nReason: account '%@' has expired.")
                        : QStringLiteral("Unable to connect to the server.\nReason: account '%@' has been canceled.")),
        account);
    traceAndLog(notification);
    context_.logSessionLine(
        withName(QString::fromLatin1("The scheduled data have been deleted from the scheduled job list due to login "
                                     "failure to '%@' account."),
                 account));
    context_.logSessionLine(
        withName(QString::fromLatin1("Details of the scheduled job deleted : Backup set name : 'Backupset', Scheduled "
                                     "time : '%@' "),
                 QLocale(QLocale::English).toString(item.scheduleTime(), QStringLiteral("MMM dd, yyyy hh:mm:ss AP"))));
    removeAccount(notification, "sendNotificationReports 4");
    return true;
  }

  context_.logSessionLine(
      QStringLiteral("Details of Scheduled data: Scheduled Date and time : %1 Scheduled frequency : %2")
          .arg(job.scheduledAt.toString(Qt::ISODate), job.frequency));
  context_.logSessionLine(
      QStringLiteral("Mode : Scheduled Backup Options : Standard Mode : Compression on transmission, Mirroring ") +
      (isAutosyncEnabled(databases_, context_.shownAccountName()) ? QStringLiteral(", Autosync enabled") : QString()));
  const QString failed = withName(
      QString::fromLatin1(
          "Failed to login to '%@' account. Possible reason: Ensure that you do not have an intermittent internet connection."),
      account);
  traceAndLog(failed);
  reporter_.writeBackupFailureCountToFile(item, QStringLiteral("Login Failure"));
  rollJob();
  report(job, failed);
  KVLogger::logDaemonTrace(QStringLiteral("sendNotificationReports 5"));
  state_.setJobInHand(false);
  return true;
}

// ---- after a job ----

void Scheduler::postScheduleSettings(const QString& backupSetFile) {
  if (!state_.isScheduled()) return;
  KVLogger::logDaemonTrace(QStringLiteral("Start of postScheduleSettings VudizuvDaemonController"));
  KVLogger::logDaemonTrace(QStringLiteral("BSP3:%1 BSC3:%2 ").arg(backupSetFile).arg(0));

  if (QFileInfo::exists(schedulesArchivePath())) {
    Memory::OwedRoll roll;
    roll.end.cancelled = job_.mIsBackupCancel || job_.mAccountUnderMaintenanceErrFlag;
    roll.end.isValidUser = job_.isValidUser;
    roll.end.userNameForValidAccount = job_.userNameForValidAccount;
    roll.at = platform::Clock::now();
    roll.marks = memory_.marks;
    // The kept times go on as the roll leaves them, written now or later.
    if (!writeRoll(roll, memory_.marks, [](const QString& line) { KVLogger::logDaemonSession(line); })) {
      KVLogger::logDaemonTrace(QStringLiteral(
          "The job's next time could not be written to the schedules; it is written as soon as they take it."));
      memory_.owedRoll = roll;
    }
  }

  status_.writeSchedulerState(SchedulerState::kIdle);
  logoutstate::updateEntries(context_.pathForApplicationFile(daemonfile::LogoutStatePath), [](QVariantMap& entry) {
    if (!entry.value(logoutstate::kBackupProgressState).toBool()) return false;
    entry.insert(logoutstate::kBackupProgressState, false);
    return true;
  });
  KVLogger::logDaemonTrace(QStringLiteral("End of postScheduleSettings VudizuvDaemonController"));
  state_.setScheduled(false);
}

bool Scheduler::writeRoll(const Memory::OwedRoll& roll, schedulerolls::RollMarks& marks,
                          const std::function<void(const QString&)>& sessionLine) {
  return updateArchivedFile(
      schedulesArchivePath(), kSchedulesKey,
      [&](QList<VudizuvScheduleItem>& items) {
        marks = roll.marks;
        schedulerolls::rollAfterJob(items, roll.end, roll.at, marks, sessionLine);
      },
      &KVLogger::logDaemonTrace);
}

bool Scheduler::writeWhatTheEndOwes() {
  const bool noJob = !state_.isJobInHand() && !state_.isTransferring();
  // Read by the tray and Backup Now: a mark left from a job that ended says a backup runs.
  if (noJob) status_.clearOwedBackupStatus();
  if (memory_.owedRoll && !QFileInfo::exists(schedulesArchivePath())) {
    memory_.owedRoll.reset();  // the schedules were removed meanwhile: nothing is left to roll
  } else if (memory_.owedRoll) {
    schedulerolls::RollMarks ignored;  // the kept times went on when the roll was made
    if (!writeRoll(*memory_.owedRoll, ignored)) return false;
    memory_.owedRoll.reset();
    KVLogger::logDaemonTrace(QStringLiteral("The last job's next time is written to the schedules."));
  }
  return true;
}

void Scheduler::releaseStrandedItems() {
  const QString path = schedulesArchivePath();
  const QList<VudizuvScheduleItem> items =
      initWithContentsOfArchivedFile(path, kSchedulesKey).value_or(QList<VudizuvScheduleItem>{});
  if (std::none_of(items.begin(), items.end(),
                   [](const VudizuvScheduleItem& item) { return item.status() == VudizuvScheduleItem::InProgress; }))
    return;
  // No run holds them: each moves on as its job's end would have moved it.
  const QDateTime now = platform::Clock::now();
  schedulerolls::RollMarks marks;
  if (updateArchivedFile(
          path, kSchedulesKey,
          [&](QList<VudizuvScheduleItem>& stored) { schedulerolls::rollAfterJob(stored, {}, now, marks); },
          &KVLogger::logDaemonTrace))
    KVLogger::logDaemonTrace(
        QStringLiteral("A scheduled job marked running while no job runs was moved on to its next time."));
}

// ---- the accidental-backup guard ----

bool Scheduler::shouldSkipBackupForUser(const QString& accountName, const ScheduledJob& job) {
  if (!daemonaccounts::isMagicFileExists()) return false;
  const QString title = QStringLiteral("VERIFICATION TO AVOID ACCIDENTAL DATA BACKUP TO USER ACCOUNT");
  const QString question =
      QStringLiteral("Would you like to proceed with the schedule backup for the user - '%1'?").arg(accountName);
  if (!widgets::canShowWindows()) {
    // Nobody can be asked: neither answer is taken (one removes the account's jobs, the other
    // sends its files). The job is not started, nothing is removed, and the question comes again
    // once the daemon has a display.
    if (job.item && displayhandover::putOff(displayhandover::putOffPath(
                                                context_.pathForApplicationFile(daemonfile::ApplicationRootFolderPath)),
                                            *job.item)) {
      const QString line = QStringLiteral("No display: \"%1\" - \"%2\" is put off until a display is there; "
                                          "the job is not started and no job is removed")
                               .arg(title, question);
      KVLogger::logDaemonTrace(line);
      context_.logSessionLine(line);
    }
    return true;
  }
  // The question waits in a nested event loop: the daemon's ticks go on meanwhile (a stop request
  // is acted on), and the due check in hand is not entered again.
  platform::AlertRequest request;
  request.style = platform::AlertRequest::Style::Critical;
  request.title = title;
  request.text = question;
  request.buttons = {QStringLiteral("No"), QStringLiteral("Yes")};
  if (platform::runAlert(request) != platform::kAlertFirstButtonReturn) return false;
  // "No": the jobs of the name the user was asked about go.
  updateArchivedFile(
      schedulesArchivePath(), kSchedulesKey,
      [&](QList<VudizuvScheduleItem>& stored) {
        stored.removeIf([&](const VudizuvScheduleItem& item) {
          return (::isVudizuvApplication() ? item.vudizuvUserName() : item.username()) == accountName;
        });
      },
      &KVLogger::logDaemonTrace);
  return true;
}

bool Scheduler::isConsoleUserPresent() {
  const QString user = context_.consoleUser();
  return !user.isEmpty() && user != QLatin1String(platform::system::kLoginWindowUserName);
}

void Scheduler::refreshQuota(const ScheduledJob& job) {
  // The requests run the event loop while they wait, so the daemon's ticks go on meanwhile.
  const AccountChecks::Account account{context_.shownAccountName(), context_.transferLogin(), job.password,
                                       job.quotaServerName};
  accountChecks_.checkForTotalQuota(account);
  accountChecks_.updateQuota(account);
}

// ---- the account check (the tool in check mode, up to 6 attempts) and the server look-ups ----

bool Scheduler::checkAccount(const QString& loginName, ScheduledJob& job) {
  if (job.tav) {
    // TAV accounts are not checked with the tool: their servers are looked up once a day.
    makeScriptCallPerDay(loginName, job);
    return true;
  }
  for (int attempt = 1; attempt <= kCheckAttempts; ++attempt) {
    stopPreviousTransfers();
    settings::ScheduledCancelFile::startRSyncOperation();
    if (attempt >= kFirstDirectAttempt && state_.usesTunnel()) {
      context_.logSessionLine(QString::fromLatin1(
          "Primary connection has failed. Switching to alternate connection. Reason : Connection may "
          "fail if the firewall settings do not allow necessary privileges for the application to "
          "run."));
      state_.useTunnel(false);
      settings::DaemonPreferences::setUseSSLTunnel(false, &KVLogger::logDaemonTrace);
    }
    const bool useSSL = state_.usesTunnel();
    if (useSSL) tunnel_.launch(job.serverName, job.tav);
    const QStringList arguments = {
        QStringLiteral("-n"),
        QStringLiteral("-vvv"),
        QStringLiteral("-t"),
        QStringLiteral("-z"),
        QStringLiteral("--timeout=60"),
        transfertool::portOption(localizedString(useSSL ? QStringLiteral("DSSLPort") : QStringLiteral("NonSSLPort"))),
        useSSL ? loginName + QStringLiteral("@localhost::derivud")
               : QStringLiteral("%1@%2::derivud").arg(loginName, job.serverName)};
    KVLogger::logDaemonTrace(QStringLiteral("\"%1\" %2").arg(state_.executorPath, arguments.join(QLatin1Char(' '))));
    runCheckMode(arguments, job);
    if (isLoginSuccess()) return true;

    const QDateTime now = platform::Clock::now();
    const QDateTime last = memory_.lookUpTimes.value(loginName);
    if (!last.isValid() || scheduletimes::wholeMinutes(last, now) > kLookUpMinutes) {
      if (accounts_->lookUpAccount(loginName, job.password, job)) applyLookUp(loginName, job);
      memory_.lookUpTimes.insert(loginName, now);
    }
  }
  return false;
}

void Scheduler::runCheckMode(const QStringList& arguments, const ScheduledJob& job) {
  const QString output = context_.pathForApplicationFile(daemonfile::SchedulerLoginInfo);
  // Created owner-only before the tool writes into it.
  platform::writeFileAtomically(output, QByteArray());
  QProcess tool;
  tool.setProcessEnvironment(transfertool::environmentWithPassword(
      job.tav ? transfertool::Tool::Tav : transfertool::Tool::Classic, job.password));
  tool.setProcessChannelMode(QProcess::MergedChannels);
  tool.setStandardOutputFile(output, QIODevice::Truncate);
  tool.setStandardInputFile(QProcess::nullDevice());
  QEventLoop wait;
  QObject::connect(&tool, &QProcess::finished, &wait, &QEventLoop::quit);
  QObject::connect(&tool, &QProcess::errorOccurred, &wait, [&wait](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) wait.quit();
  });
  tool.start(state_.executorPath, arguments);
  if (tool.state() != QProcess::NotRunning) wait.exec();
}

bool Scheduler::isLoginSuccess() {
  KVLogger::logDaemonTrace(QStringLiteral("Start of isLoginSuccess  "));
  const QString output =
      QString::fromUtf8(platform::readWholeFile(context_.pathForApplicationFile(daemonfile::SchedulerLoginInfo)));
  return transfertool::exitCodeFromVerboseOutput(output) == 0;
}

bool Scheduler::lookUpAccount(const QString& loginName, const QString& password, ScheduledJob& job) {
  const bool firstBrand = ::isVudizuvApplication();
  QString name = loginName, secret = password;
  if (firstBrand && !job.tav) {
    // A first-brand classic account is looked up by the name and password it signs in with.
    name = context_.shownAccountName();
    const QString loginPlist =
        daemonfile::fillTemplate(context_.pathForApplicationFile(daemonfile::LoginDetailsFilePath), {name});
    secret =
        decryptedString(settings::readSharedDictionary(loginPlist).value(QStringLiteral("VudizuvPassword")).toString());
  }
  const QString script = firstBrand ? QStringLiteral("/cgi-bin/get_vudizuv_tav_details_xml_ip.cgi")
                                    : QStringLiteral("/cgi-bin/get_kvwin_tav_details_xml_ip.cgi");
  KVLogger::logDaemonTrace(firstBrand ? QStringLiteral("get_vudizuv_tav_details_xml_ip.cgi\n")
                                      : QStringLiteral("\nget_kvwin_tav_details_xml_ip.cgi\n"));
  const QString url = localizedString(QStringLiteral("AccountServiceURL")) + script + QStringLiteral("?username=") +
                      stringByAddingRFC3875PercentEscapesUsingEncodingForKey(name) + QStringLiteral("&password=") +
                      stringByAddingRFC3875PercentEscapesUsingEncodingForKey(secret);

  QString reply;
  for (int attempt = 0;; ++attempt) {
    platform::Error error;
    reply = accountChecks_.requestScript(url, &error);
    if (!error.isError() && !reply.isEmpty()) break;
    KVLogger::logDaemonTrace(QStringLiteral("unable to fetch details from script"));
    if (attempt == kLookUpWaits.size() - 1) return false;
    waitOnClock(kLookUpWaits.at(attempt));
  }

  KVXMLParserController parser(reply.toUtf8());
  parser.parseXML();
  if (parser.iTemArray().isEmpty()) return true;
  const KVXMLParserController::Attributes details = parser.iTemArray().first();
  if (details.value(QStringLiteral("message")) == QLatin1String("FAILURE")) {
    KVLogger::logDerivudSession(QStringLiteral("Login failed. Error: password do not match"));
    return false;
  }
  const QString state = details.value(QStringLiteral("accstat"));
  if (state == QLatin1String("C") || state == QLatin1String("E") || state == QLatin1String("M")) {
    KVLogger::logDerivudSession(
        state == QLatin1String("C")   ? QStringLiteral("Login failed. Error: account has been canceled")
        : state == QLatin1String("E") ? QStringLiteral("Login failed. Error: account has expired")
                                      : QStringLiteral("Your account is under maintenance."));
    return false;
  }
  const QString type = details.value(QStringLiteral("acctype"));
  if (type == QLatin1String("KVSYNC")) {
    job.serverName = details.value(QStringLiteral("tavsrvrip"));
    job.quotaServerName = details.value(QStringLiteral("tavwebsrvr"));
  } else if (type == QLatin1String("KVWIN") || type == QLatin1String("VUDIZUV")) {
    job.quotaServerName = details.value(QStringLiteral("server5"));
    job.serverName = details.value(QStringLiteral("server2"));
  }
  job.quotaServerName = servernames::quotaServerFromLookUp(job.quotaServerName);
  if (!job.serverName.isEmpty())
    job.userAtServer = QStringLiteral("%1@%2::derivud")
                           .arg(loginName, state_.usesTunnel() ? QStringLiteral("localhost") : job.serverName);
  return true;
}

QString Scheduler::applyLookUpToJobs(const QString& loginName, const ScheduledJob& job) {
  QString shownName;
  updateArchivedFile(
      schedulesArchivePath(), kSchedulesKey,
      [&](QList<VudizuvScheduleItem>& items) {
        for (VudizuvScheduleItem& item : items) {
          if (item.username() != loginName) continue;
          item.setUserAtServer(job.userAtServer);
          item.setServerName(job.serverName);
          item.setQuotaServerName(job.quotaServerName);
          shownName = item.vudizuvUserName();
        }
      },
      &KVLogger::logDaemonTrace);
  return shownName;
}

void Scheduler::applyLookUp(const QString& loginName, ScheduledJob& job) {
  // The account's jobs and its login details take the servers just learned.
  const QString shownName = applyLookUpToJobs(loginName, job);
  if (shownName.isEmpty() || !settings::isSafeAccountName(shownName)) return;
  writeLoginDetails(
      daemonfile::fillTemplate(context_.pathForApplicationFile(daemonfile::LoginDetailsFilePath), {shownName}),
      loginName, job);
}

void Scheduler::writeLoginDetails(const QString& path, const QString& loginName, ScheduledJob& job) {
  if (!QFileInfo::exists(path)) return;  // a look-up never creates the file
  settings::updateSharedDictionary(
      path,
      [&](QVariantMap& details) {
        if (job.quotaServerName.isEmpty())
          job.quotaServerName = details.value(QStringLiteral("quotaServername")).toString();
        details.insert(QStringLiteral("UserAtServer"), job.userAtServer);
        details.insert(QStringLiteral("quotaServername"), job.quotaServerName);
        details.insert(QStringLiteral("serverName"), job.serverName);
        // The second brand's main web host names the transfer server, and the transfer server
        // the quota server, as the main application reads them at sign-in.
        const QString mainHost = servernames::getServername1(job.quotaServerName);
        if (!mainHost.isEmpty() && !job.serverName.isEmpty()) details.insert(mainHost, job.serverName);
        if (!job.serverName.isEmpty() && !job.quotaServerName.isEmpty())
          details.insert(job.serverName, job.quotaServerName);
        if (!mainHost.isEmpty() && !loginName.isEmpty()) details.insert(loginName, mainHost);
        return true;
      },
      &KVLogger::logDaemonTrace);
}

bool Scheduler::makeScriptCall(const QString& loginName, ScheduledJob& job) {
  if (memory_.scriptCallMade) return true;
  memory_.scriptCallMade = true;
  const QDateTime now = platform::Clock::now();
  const QDateTime last = memory_.lookUpTimes.value(loginName);
  if (last.isValid() && scheduletimes::wholeMinutes(last, now) < kLookUpMinutes && !job_.specialErrorOnAccountMove)
    return true;
  job_.specialErrorOnAccountMove = false;
  const bool found = accounts_->lookUpAccount(loginName, job.password, job);
  memory_.lookUpTimes.insert(loginName, now);
  if (!found) return false;
  const QString shownName = applyLookUpToJobs(loginName, job);
  if (shownName.isEmpty()) return true;
  if (settings::isSafeAccountName(shownName))
    writeLoginDetails(
        daemonfile::fillTemplate(context_.pathForApplicationFile(daemonfile::LoginDetailsFilePath), {shownName}),
        loginName, job);
  writeLoginDetails(context_.pathForApplicationFile(daemonfile::LastUserLoginDetailsFilePath), loginName, job);
  return true;
}

bool Scheduler::makeScriptCallPerDay(const QString& loginName, ScheduledJob& job) {
  if (memory_.scriptCallMade) return true;
  memory_.scriptCallMade = true;
  const QDateTime now = platform::Clock::now();
  const QDateTime last = memory_.dailyLookUpTimes.value(loginName);
  if (last.isValid() && scheduletimes::wholeMinutes(last, now) <= kDailyLookUpMinutes) return true;
  const bool found = accounts_->lookUpAccount(loginName, job.password, job);
  memory_.dailyLookUpTimes.insert(loginName, now);
  if (!found) return false;
  KVLogger::logDaemonTrace(QStringLiteral("makeScriptCallPerDay"));
  applyLookUp(loginName, job);
  return true;
}

bool Scheduler::isValidTavUser(ScheduledJob& job) {
  // Continuous passes always take the direct connection; the test-server switch decides the
  // tool's port.
  state_.useTunnel(false);
  localserver::readSwitch();
  servernames::getServername(job.serverName, job.quotaServerName);
  KVLogger::logDaemonTrace(QStringLiteral("gServerName in Validation:") + job.serverName);
  if (job.serverName.isEmpty()) {
    job_.isValidUser = false;
    return false;
  }
  job.userAtServer = context_.transferLogin() + QStringLiteral("@") + job.serverName + QStringLiteral("::derivud");
  // No request is made and no tool runs: an earlier check's output must not be read as this one's.
  QFile::remove(context_.pathForApplicationFile(daemonfile::SchedulerLoginInfo));
  KVLogger::logDaemonTrace(QStringLiteral("loginSuccess :YES"));
  return true;
}

void Scheduler::waitOnClock(qint64 seconds) {
  // Follows platform::Clock, so a test that pins the clock advances it past the wait.
  QEventLoop wait;
  platform::ClockTimer::singleShot(seconds * 1000, &wait, [&wait] { wait.quit(); });
  wait.exec();
}

// ---- services around the due check and the end of a run ----

void Scheduler::checkKillForUninstall() {
  const QString path = context_.pathForApplicationFile(daemonfile::UninstallPath);
  if (!QFileInfo::exists(path)) return;
  if (!platform::plist::readFile(path).toMap().value(QStringLiteral("KILLDAEMON")).toBool()) return;
  stopPreviousTransfers();
  KVLogger::logDaemonTrace(QStringLiteral("cleanupLogFiles2"));
  status_.cleanupLogFiles();
  QFile::remove(path);
  life_.endProcess(0);
}

std::pair<QString, QString> Scheduler::bandwidthFileOptions(const QString& account) {
  const QString file = standardizedPath(
      daemonfile::fillTemplate(localizedPath(QStringLiteral("BandwidthThrottleFilePathForTav")), {account}));
  return {QStringLiteral("--bw-file=%1").arg(file),
          QStringLiteral("--bw-file=%1/VPThrottleB.txt").arg(parentPath(file))};
}

void Scheduler::checkForNoScheduledJobs(const QList<VudizuvScheduleItem>& items) {
  const QString listPath = context_.pathForApplicationFile(daemonfile::LoggedInUserNamesListPath);
  if (!QFileInfo::exists(listPath)) return;
  const QStringList names = QString::fromUtf8(platform::readWholeFile(listPath)).split(QLatin1Char('\n'));
  for (const QString& name : names) {
    if (name.isEmpty()) continue;
    const bool hasJob = std::any_of(items.begin(), items.end(),
                                    [&](const VudizuvScheduleItem& item) { return item.vudizuvUserName() == name; });
    if (!hasJob) displayNoScheduledJobsAlertForUser(name);
  }
}

void Scheduler::displayNoScheduledJobsAlertForUser(const QString& name) {
  if (name.isEmpty() || !settings::isSafeAccountName(name)) return;
  const QString marker = context_.pathForApplicationFile(daemonfile::ApplicationRootFolderPath) + QLatin1Char('/') +
                         name + QStringLiteral("/NoScheduledJobs.txt");
  const QVariantMap preferences =
      platform::plist::readFile(context_.pathForApplicationFile(daemonfile::ApplicationPreferenceFile)).toMap();
  qint64 days = preferences.value(name).toMap().value(QStringLiteral("BackupFailTextFieldValue")).toLongLong();
  if (days == 0) days = kDefaultReminderDays;

  const QDate today = platform::Clock::now().date();
  if (!QFileInfo::exists(marker)) {
    platform::makeDirectories(parentPath(marker));
    platform::writeFileAtomically(marker, today.toString(Qt::ISODate).toUtf8());
    return;
  }
  const QDate written = QDate::fromString(QString::fromUtf8(platform::readWholeFile(marker)).trimmed(), Qt::ISODate);
  if (written.isValid() && written.daysTo(today) < days) return;
  reporter_.displayNoScheduledJobsAlert(name);
  QFile::remove(marker);
}

std::optional<VudizuvScheduleItem> Scheduler::nextScheduledItem() {
  QList<VudizuvScheduleItem> items =
      initWithContentsOfArchivedFile(schedulesArchivePath(), kSchedulesKey, &KVLogger::logDaemonTrace)
          .value_or(QList<VudizuvScheduleItem>{});
  // A roll not written yet counts: the reports tell the job's next time.
  if (memory_.owedRoll) {
    schedulerolls::RollMarks marks = memory_.owedRoll->marks;
    schedulerolls::rollAfterJob(items, memory_.owedRoll->end, memory_.owedRoll->at, marks);
  }
  return schedulerolls::nextScheduledItem(items, platform::Clock::now());
}

// ---- the run record ----

void Scheduler::uploadSessionLog(const QString& message, const ScheduledJob& job) {
  if (job_.mUploadSessionLogCalledOnce) return;
  job_.mUploadSessionLogCalledOnce = true;
  if (job_.isCleanUpCalledOnce) return;
  KVLogger::logDaemonTrace(QStringLiteral("uploadSessionLog VudizuvDaemonController"));

  OnlineLogController& uploader = OnlineLogController::sharedOnlineLogController();
  const QString timeFormat = QStringLiteral("MM/dd/yyyy hh:mm:ss AP");
  const QLocale english(QLocale::English);
  sessionrecord::RunFacts run;
  run.message = message;
  const bool continuous = state_.isContinuousPass();
  run.continuous = continuous;
  run.now = platform::Clock::now();
  run.computerName = platform::computerName();
  if (!continuous && job_.scheduleStartTime.isValid() && job.item) {
    run.user = job.item->vudizuvUserName();
    run.startTime = english.toString(job_.scheduleStartTime, timeFormat);
  } else {
    run.user = context_.shownAccountName();
    run.startTime = uploader.operationStartTime();
  }
  run.totalFiles = job_.mTotalFileCount;
  run.backedUp = job_.mSuccessCount;
  run.failed = job_.mFailureCount;
  run.stoppedAtQuota = job_.bNoBackup2GBLimit;
  run.quotaExceeded = run_.quotaExceededFor(run.user);
  run.grade = run::findOperationStatus(job_.mFailureCount, job_.mSuccessCount);
  run.lpath =
      uploader.operationSessionFile().isEmpty() ? QString() : lastPathComponent(uploader.operationSessionFile());
  const QString record = sessionrecord::recordText(run);

  const QString folder = sessionrecord::remoteFolder(state_.run.mFolderNameForMultiplePCBackup,
                                                     daemonaccounts::remoteFolderName(run.computerName));
  if (daemonaccounts::isMagicFileExists()) return;

  // The upload's account goes with it, not through the controller's shared setters: the database
  // upkeep queues uploads of its own accounts from its thread.
  const QString login = context_.transferLogin();
  OnlineLogController::Account account;
  account.userName = login;
  account.password = job.password;
  account.serverIP = job.serverName;
  account.executerPath = state_.executorPath;
  account.isTAVUser = job.tav;
  account.isDefaultKey = daemonaccounts::isDefaultKeySet(context_, login);
  // The account's own key file, not a fixed name.
  account.privateKeyPath = daemonaccounts::storedPrivateKeyFile(context_.accountName());

  const QString localFolder =
      QStringLiteral("%1/SessionUpload/%2/").arg(context_.pathForApplicationFile(daemonfile::RootUserFolder), folder);
  uploader.appendMessageSessionUpload(account, record, localFolder,
                                      QStringLiteral("/backup_restore_logs_do_not_delete/%1/").arg(folder));
  platform::writeFileAtomically(QStringLiteral("%1/SessionUpload/%2/BackupTime.txt")
                                    .arg(context_.pathForApplicationFile(daemonfile::RootUserFolder), folder),
                                english.toString(run.now, timeFormat).toUtf8());
}

}  // namespace schedule
