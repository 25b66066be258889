/*
 * Takes a job from its take-up to the hand-off to the backup run, and serves the run and the
 * progress window while the transfer goes on. A scheduled item enters at startProcessForUser,
 * which marks it in hand and reads its backup set; a continuous pass enters at executeBackup,
 * where both meet. Old flags are reset first, then endsBeforeTransfer may end the job, and only
 * after that are tunnel, window, sizing and key file set up. The job state, its run book and its
 * record are shared with the run and the reports, so the order of these steps matters.
 */
#include "daemon/launch/Launcher.h"

#include "common/KVUtility.h"
#include "common/backupset/BackupSet.h"
#include "common/desktop/VPXattrBackupManager.h"
#include "common/logs/KVLogger.h"
#include "common/schedules/SchedulerState.h"
#include "common/settings/DaemonPreferences.h"
#include "common/settings/MultipleMacState.h"
#include "common/settings/PauseFiles.h"
#include "common/settings/PreferenceKeys.h"
#include "common/settings/SharedPropertyList.h"
#include "common/settings/StatusFiles.h"
#include "common/text/KVLocalizedString.h"
#include "common/tool/VudizuvProcessLib.h"
#include "daemon/database/DaemonLocalDatabase.h"
#include "daemon/database/DatabaseUpkeep.h"
#include "daemon/launch/JobProgressWindow.h"
#include "daemon/reports/Reporter.h"
#include "daemon/system/AccountFiles.h"
#include "daemon/system/DaemonFileTable.h"
#include "daemon/system/DaemonLife.h"
#include "daemon/system/JobStatusFiles.h"
#include "daemon/system/LogoutState.h"
#include "daemon/system/QuotaFile.h"
#include "daemon/windows/DaemonProgressWindow.h"
#include "platform/Clock.h"
#include "platform/ComputerName.h"
#include "platform/FileSystem.h"
#include "platform/PropertyList.h"
#include "platform/System.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace launch {

namespace {

const QString kMyMacFolder = QStringLiteral("MYMAC_MAC");
constexpr qint64 kDelayedStartMs = 10000;
constexpr qint64 kThrottleRefreshMs = 3000;

}  // namespace

// Members are initialised in the header's order, not in the order written here, so context_ and
// state_ must stay declared before the parts that take them. The tunnel, the sleep watch and the
// run receive this launcher as their host while it is still being built. The hand-off callback may
// be empty; prepareAndHandOff then uses backupRun_.
Launcher::Launcher(const engines::RunParts& parts, HandOff handOff)
    : parts_(parts),
      context_(parts.context),
      state_(parts.state),
      handOffWatch_(std::move(handOff)),
      tunnel_(std::make_unique<SchedulerTunnel>(static_cast<SchedulerTunnel::Host&>(*this))),
      sleepWake_(std::make_unique<SleepWake>(static_cast<SleepWake::Host&>(*this), state_.run)),
      sizes_(std::make_unique<RunSizes>(context_, state_)),
      keyCopy_([this] { return context_.pathForApplicationFile(daemonfile::ApplicationRootFolderPath); }),
      progressWindow_(std::make_unique<JobProgressWindow>(*this, parts.life)),
      backupRun_(std::make_unique<engines::ScheduledBackupRun>(parts, static_cast<engines::RunHost&>(*this))) {}

Launcher::~Launcher() {
  // Sizing threads of a job still going end before the run book they report to; the tunnel of a
  // run still going ends with the launcher, and nothing else.
  sizes_->finish();
  tunnel_->stopIfMade();
}

// ---- what the run asks of its launch ----

DaemonProgressWindow* Launcher::shownProgressWindow() { return progressWindow_->window(); }

void Launcher::closeProgressWindow() { progressWindow_->close(); }

void Launcher::stopForCutOff() { stopBackupDueToCutoff(state_.isScheduled()); }

void Launcher::stopSizing() {
  sizes_->stopSizeProgram();
  const qint64 helper = sizes_->helperProcess();
  // An id of 0 or less means there is no helper. It must not reach a kill call: on POSIX systems
  // such ids address whole process groups instead of one process.
  if (helper > 0) platform::system::killProcess(helper);
}

void Launcher::stopTunnel() { tunnel_->stop(); }

QString Launcher::runKeyFile(const QString& account) { return keyCopy_.pathFor(account); }

QString Launcher::pathForApplicationFile(int id) { return context_.pathForApplicationFile(id); }

void Launcher::guarded(const QString& lmodeLine, const std::function<void()>& work) {
  parts_.life.guarded(lmodeLine, work);
}

bool Launcher::autosyncEnabledFor(const QString& account) {
  const daemonldb::DaemonLocalDatabase* database = parts_.databases.database();
  // Without an open database the answer is no, so the job's mode line then leaves autosync out.
  return database && database->isAutosyncEnabledForUser(account);
}

void Launcher::setUserIdle(bool idle) {
  // Kept even when no transfer runs, because each later throttle write and refresh passes
  // userIdle_ on. The throttle file itself is rewritten at once only for a transfer under way.
  userIdle_ = idle;
  if (!context_.accountName().isEmpty() && state_.isTransferring()) bandwidthThrottlingValueWriteToFile();
}

void Launcher::startBackupProcessAfterDelay(const ScheduledJob& job) {
  // A continuous pass is ending: the job starts 10 s later, in a session log of its own.
  platform::ClockTimer::singleShot(kDelayedStartMs, &timers_, [this, job] {
    parts_.life.guarded(QStringLiteral("[LMode]: Statement 5"), [&] {
      // The lambda holds its own copy of the job, as the caller's may be gone when the wait ends.
      // The session file is named now and not at the take-up, and only this copy gets the new
      // name.
      ScheduledJob later = job;
      later.sessionFile = context_.pathForApplicationFile(daemonfile::SessionLogsFolderPath) + QLatin1Char('/') +
                          KVLogger::constructSessionFileNameForOperation(3);
      startProcessForUser(later);
    });
  });
}

// The way in for a scheduled item. The context gets the session file and the account names first,
// because the log lines below are written through it. The job is then marked in hand, the
// scheduler's state set to running and the backup set read, before executeBackup does what a
// continuous pass needs too.
void Launcher::startProcessForUser(const ScheduledJob& job) {
  KVLogger::logDaemonTrace(QStringLiteral("Start of startProcessForUser:atServer:  "));
  context_.setSessionFile(job.sessionFile);
  context_.setAccountNames(job.account, job.login);
  // The job's log begins with the mark the daemon's session log got when the job was taken up.
  if (!job.sessionFile.isEmpty()) KVLogger::writeSessionLog(QStringLiteral("**********"), job.sessionFile);
  context_.logSessionLine(QStringLiteral("Successfully logged on to '%1' account").arg(job.account));

  state_.setJobInHand(true);
  // stopForCutOff passes this mark on, and without it stopBackupDueToCutoff would let the transfer
  // run past the cut-off time.
  state_.setScheduled(true);
  run_.emailReport = true;
  parts_.status.writeSchedulerState(SchedulerState::kRunning);

  const QString logoutPath = context_.pathForApplicationFile(daemonfile::LogoutStatePath);
  // Must come before executeBackup: when the log-out state file exists, progressWindowMayShow
  // refuses the window as long as the user's entry lacks this progress mark. An entry that has it
  // already is left as it is.
  if (QFileInfo::exists(logoutPath))
    logoutstate::updateEntry(logoutPath, context_.currentUserName(), [](QVariantMap& entry) {
      if (entry.value(logoutstate::kBackupProgressState).toBool()) return false;
      entry.insert(logoutstate::kBackupProgressState, true);
      return true;
    });

  // Read here and not in executeBackup, which leaves the list alone: a continuous pass skips this
  // method and has its own paths in the run book by then.
  readBackupSet(job.backupSetFile);

  context_.logSessionLine(
      QStringLiteral("Details of Scheduled data: Scheduled Date and time : %1 Scheduled frequency : %2")
          .arg(job.scheduledAt.toString(Qt::ISODate), job.frequency));
  context_.logSessionLine(
      QStringLiteral("Mode : Scheduled Backup Options : Standard Mode : Compression on transmission, Mirroring ") +
      (autosyncEnabledFor(job.account) ? QStringLiteral(", Autosync enabled") : QString()));

  // The job's working folder: owner-only like every folder of the programs.
  if (!job.login.isEmpty())
    platform::makeDirectories(context_.pathForApplicationFile(daemonfile::ScheduleBackupFolderPath));

  state_.record.scheduleStartTime = platform::Clock::now();
  KVLogger::clearErrorLogForScheduledBackup();
  executeBackup(job);
  KVLogger::logDaemonTrace(QStringLiteral("End of startProcessForUser:atServer:  "));
}

// Fills the run book's path list from the backup-set file. The last job's list and damage marks
// are cleared first, so a damaged file leaves an empty list together with backupSetDamaged.
// endsBeforeTransfer therefore tests the mark before it tests for an empty list; the other way
// round, damage would be reported as a set without items.
void Launcher::readBackupSet(const QString& path) {
  run_.mSelectedFilePaths.clear();
  run_.backupSetDamaged = false;
  run_.backupSetKeptAs.clear();
  // A missing file is a set with nothing in it; a file that is there but holds no list of paths
  // is damaged: it is kept aside, and the job ends as a failure that names it.
  backupset::BackupSet::DamagedFile damaged;
  // Two results look alike but differ: an optional holding an empty list is a readable or missing
  // set, while no value at all means damage.
  if (const std::optional<QStringList> set = backupset::BackupSet::readFileKeepingDamagedAside(path, &damaged)) {
    run_.mSelectedFilePaths = *set;
    return;
  }
  run_.backupSetDamaged = true;
  run_.backupSetKeptAs = damaged.keptAs;
  KVLogger::logDaemonTrace(damaged.describe(path));
}

// Makes the job the one in hand, clears the once-per-run marks and prepares the transfer. Session
// file and account names are set here again because a continuous pass does not come through
// startProcessForUser.
void Launcher::executeBackup(const ScheduledJob& job) {
  // The job in hand from here on: the launch, the run and the reports read it, none fills it.
  job_ = job;
  context_.setSessionFile(job.sessionFile);
  context_.setAccountNames(job.account, job.login);
  run_.failureMessage = false;
  state_.report.isFailureMessage = false;
  state_.report.isBackupSetNil = false;
  run_.quotaNoteGiven = false;
  run_.isUpdatedUserLogoutMsg = false;
  state_.record.newRecord();

  // Every new job first ends a pause left from before, but not one the person made on the main
  // application's run of the account under way: its tools read the same files.
  const QString title = endPauseForNewJob();
  if (DaemonProgressWindow* window = progressWindow_->window()) window->setPauseTitle(title);

  // Whatever is thrown during the preparation ends the daemon. Before that the plain key file is
  // removed and, when a transfer is marked as running, the pending database records are flushed.
  try {
    prepareAndHandOff(job);
  } catch (...) {
    KVLogger::logDaemonTrace(QStringLiteral("[LMode]: Statement 5"));
    // The plain key never outlives the run, also when the daemon ends here.
    keyCopy_.remove();
    if (state_.isTransferring()) parts_.databases.flushPendingRecords();
    parts_.life.endProcess(0);
  }
}

// Works in three stages: reset the run's flags and read the quota, let endsBeforeTransfer decide
// whether the job goes on, then set up what a transfer needs. Keeping the checks ahead of the
// set-up means that a job which ends early has started no tunnel, no sizing and no window.
void Launcher::prepareAndHandOff(const ScheduledJob& job) {
  parts_.status.setBackupStatus();
  KVLogger::logDaemonTrace(QStringLiteral("Start of ExecuteBackup VudizuvDaemonController"));

  run_.backupSetEmpty = false;
  run_.windowClosedByCleanUp = false;
  run_.mIsCutoffBackup = false;
  run_.mFilesEnumerationDone = false;
  state_.record.clearStops();
  state_.record.bNoBackup2GBLimit = false;

  const QVariantMap quota = parts_.quota.details();
  // A missing figure reads as 0, and a negative one is raised to 0 so that it cannot enlarge the
  // quota left.
  const double used = std::max(0.0, quota.value(QStringLiteral("USEDQUOTASIZE")).toDouble());
  state_.record.mUsedQuota = used;
  // What is left is rounded to a whole number and never goes below 0: a total of 500.7 with 200
  // used gives 301, and a total of 300 with 400 used gives 0.
  run_.mTotalAvailableQuota =
      std::max(0.0, double(std::lround(quota.value(QStringLiteral("TOTALQUOTASIZE")).toDouble() - used)));

  // True means the job is over, or an earlier transfer holds the daemon. The branch that said so
  // has already done its own clearing, so nothing may be set up after it.
  if (endsBeforeTransfer(job)) return;

  // Remains of an earlier run are stopped before the new one is set up. startRSyncOperation
  // further down is the counterpart of this call and has to come before the hand-off, or the new
  // run would begin under the stop.
  settings::ScheduledCancelFile::stopRSyncOperation();
  tunnel_->stop();
  parts_.status.cleanupLogFiles();

  // The transfer is prepared.
  const QVariantMap preferences = settings::DaemonPreferences::read();
  const bool useTunnel = preferences.value(settings::DaemonPreferences::kUseSSLTunnelKey).toBool();
  state_.useTunnel(useTunnel);
  const QString showKey = settings::prefkeys::kShowProgressForScheduledJob;
  // A missing key counts as yes here, whereas a plain toBool() would read it as no and keep the
  // window hidden until the preference was first stored.
  run_.showProgressWindow = preferences.contains(showKey) ? preferences.value(showKey).toBool() : true;

  settings::ScheduledCancelFile::startRSyncOperation();
  if (useTunnel) launchStunnel();

  // Runs before the window is prepared. For the first job there is no window yet, so the controls
  // worked out here wait in throttleControls_ until prepare asks for them.
  loadBackupDefaults();

  run_.globalTitle = QStringLiteral("Scheduled backup is in progress...");
  run_.windowTitle = isVudizuvApplication() && !job.account.isEmpty()
                         ? QStringLiteral("%1: Diviviz era Zid progress").arg(job.account)
                         : QStringLiteral("%1: Darudor oru Var progress").arg(job.login);
  progressWindow_->prepare(run_);
  if (progressWindowMayShow()) progressWindow_->show(run_.windowTitle);

  // Has to be zero before the background sizing starts to report into the run book.
  run_.mTotalBackupSize = 0;
  sizes_->calculateSizeInBackground();

  // The multiple-Mac entry is looked up by the login for a continuous pass and by the item's user
  // name for a scheduled job; the account name stands in when a job has no item.
  const QString multipleMacUser =
      state_.isContinuousPass() ? job.login : (job.item ? job.item->vudizuvUserName() : job.account);
  settings::MultipleMacState::createIfMissing();
  const std::optional<QString> machineFolder =
      settings::MultipleMacState::multipleMacFolderNameFromFile(multipleMacUser);
  // Finding a folder name at all is what switches multiple-Mac backup on for the run; without one
  // the name is left empty.
  run_.mIsMultipleMacBackup = machineFolder.has_value();
  run_.mFolderNameForMultiplePCBackup = machineFolder.value_or(QString());

  // The database may be absent. The job then still runs, only without these details and without
  // prepared records.
  if (daemonldb::DaemonLocalDatabase* ldb = parts_.databases.database()) {
    const QString account = job.account;
    ldb->setLDBDetail(account, platform::Clock::now().toString(Qt::ISODate), QStringLiteral("BKPTimestamp"));
    ldb->setLDBDetail(account, run_.mIsMultipleMacBackup, QStringLiteral("ISMultiplePCEnabled"));
    if (run_.mIsMultipleMacBackup)
      ldb->setLDBDetail(account, run_.mFolderNameForMultiplePCBackup, QStringLiteral("MultiplePCName"));
    ldb->setLDBDetail(account, true, QStringLiteral("IsScheduleBackupRun"));
    ldb->setLDBDetail(account, autosyncEnabledFor(account), QStringLiteral("ISAutosyncEnabled"));
    // The run's records get their files and journals before its lists and logs take the disk's
    // room.
    ldb->prepareRun();
  }

  // Further down pathFor is called for its effect alone, which is why its result is dropped: the
  // key file has to exist before the run is handed on. releaseRunCollections removes it, and so
  // does the catch in executeBackup.
  if (job.tav) {
    run_.thumbnailsDestination = QStringLiteral("%1/Thumbs_%2")
                                     .arg(context_.pathForApplicationFile(daemonfile::RootUserFolder),
                                          platform::Clock::now().toString(QStringLiteral(" MM-dd-yyyy-HH-mm-ss")));
    // The tool of a private-key account reads the plain key from a file of this run.
    if (!daemonaccounts::isDefaultKeySet(context_, job.login)) keyCopy_.pathFor(context_.accountName());
  }

  run_.mEnableCutoffFlag = job.cutOffEnabled;
  run_.cutOffTime = job.cutOff;

  // A callback given to the constructor takes the place of the backup run: it gets the job and the
  // paths, and backupRun_ is not handed anything.
  if (handOffWatch_)
    handOffWatch_(job, run_.mSelectedFilePaths);
  else
    backupRun_->handOff(job, run_.mSelectedFilePaths);
  KVLogger::logDaemonTrace(QStringLiteral("Exit of ExecuteBackup  "));
}

// Finds the account's folder in the multiple-Mac state file and gives it a name if it has none. An
// entry that is not switched on yields "/"; one that is on and named "Desk_MAC" yields that name;
// one that is on without a name has MYMAC_MAC stored and yields it, so the next look-up finds the
// same folder.
QString Launcher::destinationFor(const QString& user) {
  if (user.isEmpty()) return QStringLiteral("/");
  QString folder;
  settings::updateSharedDictionary(
      context_.pathForApplicationFile(daemonfile::MultiplePCStateFilePath),
      [&](QVariantMap& map) {
        QVariantMap entry = map.value(user).toMap();
        // Compared as text, so a stored number 1 passes as well as the string "1". A user without
        // an entry reads as an empty string and is off.
        if (entry.value(settings::MultipleMacState::kEnableKey).toString() != QLatin1String("1")) return false;
        folder = entry.value(settings::MultipleMacState::kFolderNameKey).toString();
        // The name already sits in the captured variable, so returning here without a change still
        // gives it to the caller.
        if (!folder.isEmpty()) return false;
        folder = kMyMacFolder;
        entry.insert(settings::MultipleMacState::kFolderNameKey, folder);
        map.insert(user, entry);
        return true;
      },
      &KVLogger::logDaemonTrace);
  return folder.isEmpty() ? QStringLiteral("/") : folder;
}

// Decides from the listing of the account's root whether this Mac backs up into a folder of its
// own, stores the choice and sets the destination of the job in hand. A root with "/Desk_MAC" and
// "/Photos" switches it on with a folder named after this computer; a root with only "/Photos"
// switches it off and the destination is "/".
void Launcher::remoteListingRoot(const QByteArray& reply) {
  const QString text = QString::fromUtf8(reply);
  // Shorter replies are the service's answers for an empty or unknown root ("\n",
  // "Invalid path.", "Invalid account.").
  constexpr qsizetype kShortestListing = 21;
  QList<QVariantMap> entries;
  // Counts characters of the decoded text, not bytes: 20 are taken as an empty root, 21 are
  // parsed. The difference matters, because an empty root switches multiple-Mac backup on.
  if (text.size() >= kShortestListing)
    entries = KVUtility::collectServerFiles(text, context_.shownAccountName());
  else
    KVLogger::logDaemonTrace(QStringLiteral("The root listing replied \"%1\": an empty root").arg(text.trimmed()));

  // The test for an empty list is needed by itself, since any_of over no entries is false.
  const bool multipleMac = entries.isEmpty() || std::any_of(entries.cbegin(), entries.cend(), [](const QVariantMap& e) {
                             return e.value(QStringLiteral("filePath")).toString().endsWith(QLatin1String("_MAC"));
                           });
  const QString folder = multipleMac ? daemonaccounts::remoteFolderName(platform::computerName()) : QString();
  // A continuous pass has no item and so no user name here: nothing is stored for it, but its
  // destination is still set below.
  const QString user = job_.item ? job_.item->vudizuvUserName() : QString();
  if (!user.isEmpty())
    settings::updateSharedDictionary(
        context_.pathForApplicationFile(daemonfile::MultiplePCStateFilePath),
        [&](QVariantMap& map) {
          QVariantMap entry = map.value(user).toMap();
          // destinationFor accepts only "1", so "2" reads there as switched off. The entry's
          // folder name, if it has one, is left in place when the choice is off.
          entry.insert(settings::MultipleMacState::kEnableKey, multipleMac ? QStringLiteral("1") : QStringLiteral("2"));
          if (multipleMac) entry.insert(settings::MultipleMacState::kFolderNameKey, folder);
          map.insert(user, entry);
          return true;
        },
        &KVLogger::logDaemonTrace);
  job_.destination = multipleMac ? folder : QStringLiteral("/");
}

// A missing file, account or key goes through empty maps to plain defaults: the cut-off is off and
// its time is an invalid QDateTime, which endsBeforeTransfer recognises with isValid().
void Launcher::readCutOff(ScheduledJob& job) const {
  const QVariantMap account =
      platform::plist::readFile(context_.pathForApplicationFile(daemonfile::ApplicationPreferenceFile))
          .toMap()
          .value(job.account)
          .toMap();
  job.cutOffEnabled = account.value(settings::prefkeys::kEnableCutoffTime).toBool();
  job.cutOff = account.value(settings::prefkeys::kCutoffTime).toDateTime();
}

// Reads job_, so it can only be called once executeBackup has stored the job.
void Launcher::launchStunnel() { tunnel_->launch(job_.serverName, job_.tav); }

// Either engine may not have been made yet; a null one counts as not running.
bool Launcher::enginesRunning() {
  VudizuvProcessLib* one = backupRun_->engine(1);
  VudizuvProcessLib* two = backupRun_->engine(2);
  return (one && one->isRunning()) || (two && two->isRunning());
}

// Ends the job here if it cannot or need not transfer, and returns true; false lets
// prepareAndHandOff go on. The tests run in this order: quota used up, a transfer still marked as
// running, damaged set, empty set, private key not stored, cut-off equal to the job's time. The
// order carries meaning, as the comments at the single steps show, so a new test has to be placed
// with care.
bool Launcher::endsBeforeTransfer(const ScheduledJob& job) {
  if (backupRun_->quotaExceededFor(job.account)) {
    run_.failureMessage = true;
    Q_EMIT scheduleRollDue();
    parts_.reporter.noteQuota(false);
    state_.setJobInHand(false);
    parts_.status.clearBackupStatus();
    releaseRunCollections();
    backupRun_->writeLogoutLine();
    return true;
  }

  // With no engine behind it the mark is stale, so the run's files and the job's marks are
  // cleared. With an engine running, everything is left to that transfer. In both cases the new
  // job goes no further.
  if (state_.isTransferring()) {
    if (!enginesRunning()) {
      backupRun_->removeRunFiles();
      state_.setTransferring(false);
      state_.setJobInHand(false);
      state_.setContinuousPass(false);
    }
    return true;
  }

  run_.mIsRestore = false;
  run_.mIsCutoffBackup = false;
  // Must stay below the test for a running transfer: setting up the collections first releases the
  // old ones, which stops the sizing and removes the key file that transfer may be using.
  initializeRunCollections();

  if (run_.backupSetDamaged) {
    endWithDamagedBackupSet(job);
    return true;
  }

  // A missing backup-set file ends here too, since readBackupSet gives an empty list for it. The
  // failure count and its notification are kept for an item, so a continuous pass gets only the
  // log lines and the report.
  if (run_.mSelectedFilePaths.isEmpty()) {
    if (!job.sessionFile.isEmpty())
      KVLogger::writeSessionLog(
          QString::fromLatin1("Unable to perform the Backup operation, Reason : There are no items found in the "
                              "Backup set. Please check the contents of the Backup set."),
          job.sessionFile);
    KVLogger::logDaemonSession(
        QString::fromLatin1("Unable to perform the Backup operation, Reason : There are no items found in the "
                            "Backup set . Please check the contents of the Backup set."));
    state_.setJobInHand(false);
    run_.backupSetEmpty = true;
    if (job.item) {
      parts_.reporter.writeBackupFailureCountToFile(
          *job.item, QString::fromLatin1("Reason : There are no items found in the Backup set. "
                                         "Check the contents of the Backup set."));
      parts_.reporter.checkBackupFailureNotification(*job.item);
    }
    Q_EMIT scheduleRollDue();
    // A failure: the reports (an e-mail sent on failures only, too) are made knowing it.
    run_.failureMessage = true;
    state_.report.isFailureMessage = true;
    state_.report.isBackupSetNil = true;
    parts_.reporter.report(
        QString::fromLatin1("Unable to perform the Backup operation, as there are no items found in the "
                            "Backup set. Check the contents of the Backup set."));
    parts_.status.clearBackupStatus();
    releaseRunCollections();
    backupRun_->writeLogoutLine();
    return true;
  }

  // A private-key account whose key this computer does not hold: the tool would only fail its
  // encryption check, so the job ends here and says why.
  if (job.tav && !daemonaccounts::isDefaultKeySet(context_, job.login) &&
      RunKeyCopy::storedKeyValue(context_.accountName()).isEmpty()) {
    const QString reason =
        QString::fromLatin1("The private encryption key of this account is not stored on this computer. Sign in "
                            "to the account in the application once to store it.");
    KVLogger::logDaemonTrace(QStringLiteral("The account's private key file is missing or empty: ") +
                             daemonaccounts::storedPrivateKeyFile(context_.accountName()));
    context_.logSessionLine(QStringLiteral("Unable to perform the Backup operation, Reason : ") + reason);
    state_.setJobInHand(false);
    if (job.item) parts_.reporter.writeBackupFailureCountToFile(*job.item, QStringLiteral("Reason : ") + reason);
    Q_EMIT scheduleRollDue();
    parts_.reporter.report(QStringLiteral("Unable to perform the Backup operation. ") + reason);
    parts_.status.clearBackupStatus();
    run_.failureMessage = true;
    releaseRunCollections();
    backupRun_->writeLogoutLine();
    return true;
  }

  // Applies to scheduled items only. The comparison is of whole moments, date included: a cut-off
  // of 22:00 on the job's own day matches a job at 22:00, the same hour on another day does not.
  // The job is rolled on without a failure count or a report.
  if (job.item) {
    const QDateTime cutOff = job.cutOff;
    if (cutOff.isValid() && cutOff == job.item->scheduleTime()) {
      KVLogger::logDaemonTrace(QStringLiteral("The job's time is its cut-off time: it rolls on without a run"));
      Q_EMIT scheduleRollDue();
      parts_.status.clearBackupStatus();
      tunnel_->stop();
      state_.setJobInHand(false);
      releaseRunCollections();
      return true;
    }
  }
  return false;
}

// Ends a job whose backup-set file could not be read. The report marks are set before the reporter
// is called, as the reports are made from them, and isBackupSetNil is set just as for an empty
// set. The run's collections are released only after the report.
void Launcher::endWithDamagedBackupSet(const ScheduledJob& job) {
  // Empty when the file could not be moved aside, so that the messages never name a copy that does
  // not exist.
  const QString where =
      run_.backupSetKeptAs.isEmpty() ? QString() : QStringLiteral(" It was kept as '%1'.").arg(run_.backupSetKeptAs);
  const QString line =
      QStringLiteral("Unable to perform the Backup operation, Reason : The Backup set file could not be read.") +
      where + QStringLiteral(" Select the items of the Backup set again.");
  context_.logSessionLine(line);
  KVLogger::writeErrorMessageForScheduledBackup(line);
  state_.setJobInHand(false);
  if (job.item) {
    parts_.reporter.writeBackupFailureCountToFile(*job.item,
                                                  QStringLiteral("Reason : The Backup set file could not be read."));
    parts_.reporter.checkBackupFailureNotification(*job.item);
  }
  Q_EMIT scheduleRollDue();
  run_.failureMessage = true;
  state_.report.isFailureMessage = true;
  state_.report.isBackupSetNil = true;
  parts_.reporter.report(
      QStringLiteral("Unable to perform the Backup operation, as the Backup set file could not be read.") + where +
      QStringLiteral(" Select the items of the Backup set again."));
  parts_.status.clearBackupStatus();
  releaseRunCollections();
  backupRun_->writeLogoutLine();
}

// Answers whether the job's window may come up by itself or on request. When the log-out state
// file exists, the user's entry must have the progress mark and neither the login nor the log-out
// mark; without the file this part is passed over. After that a console user must be present, the
// run must want the window and the job must not be a continuous pass.
bool Launcher::progressWindowMayShow() {
  const QString logoutPath = context_.pathForApplicationFile(daemonfile::LogoutStatePath);
  if (QFileInfo::exists(logoutPath)) {
    const QVariantMap entry = logoutstate::entryFor(logoutstate::read(logoutPath), context_.currentUserName());
    if (!entry.value(logoutstate::kBackupProgressState).toBool() || entry.value(logoutstate::kLoginState).toBool() ||
        entry.value(logoutstate::kLogoutState).toBool())
      return false;
  }
  return !context_.isConsoleUserAbsent() && run_.showProgressWindow && !state_.isContinuousPass();
}

// ---- the progress window's commands ----

void Launcher::showProgress() {
  KVLogger::logDaemonTrace(QStringLiteral("Start of showProgress  "));
  const QString key = settings::prefkeys::kShowProgressForScheduledJob;
  if (!settings::DaemonPreferences::read().value(key).toBool())
    settings::DaemonPreferences::setValue(key, true, &KVLogger::logDaemonTrace);

  // The daemon's own mark comes first. If it is off, an item stored with the in-progress status in
  // the schedules file counts as a job too; with neither, there is nothing to show.
  bool inProgress = state_.isJobInHand();
  if (!inProgress) {
    const QVariantList items =
        platform::plist::readFile(context_.pathForApplicationFile(daemonfile::SchedulerSettingsFile))
            .toMap()
            .value(QStringLiteral("Schedules"))
            .toList();
    for (const QVariant& item : items)
      if (item.toMap().value(QStringLiteral("status")).toInt() == VudizuvScheduleItem::InProgress) inProgress = true;
  }
  if (!inProgress) return;
  // progressWindowMayShow also asks the choice made when the job was launched, which may be no. It
  // is set to yes for this one call and then put back, so the request passes that condition while
  // all the others still hold.
  const bool showFlag = run_.showProgressWindow;
  run_.showProgressWindow = true;
  if (progressWindowMayShow()) progressWindow_->show(run_.windowTitle);
  run_.showProgressWindow = showFlag;
}

void Launcher::hideShowProgress() {
  // Stored and not just applied to this window: prepareAndHandOff reads the preference for each
  // job, so later windows stay away as well until showProgress switches it on again.
  settings::DaemonPreferences::setValue(settings::prefkeys::kShowProgressForScheduledJob, false,
                                        &KVLogger::logDaemonTrace);
  // Only out of sight: the job goes on, with its figures and its throttle refresh.
  if (DaemonProgressWindow* window = progressWindow_->window()) window->hide();
}

// ---- pause and throttle ----

QString Launcher::pauseResume(const QString& title) {
  // The job's account decides the throttle file: its kind's, the one its tool reads.
  throttle_.setAccount(context_.accountName());
  // throttle_ keeps its account and its running mark from the last call, so both are brought up to
  // date before it acts on a click.
  throttle_.setBackupRunning(state_.isTransferring());
  return throttle_.pauseResume(title);
}

QString Launcher::endPauseForNewJob() {
  throttle_.setAccount(context_.accountName());
  throttle_.setBackupRunning(state_.isTransferring());
  const QString account = context_.shownAccountName();
  // Tells whether the main application has a run of the same account under way, whose pause must
  // survive. The test for an empty name is needed because two empty names would compare as equal
  // and look like such a run.
  const bool appRun =
      !account.isEmpty() && settings::ApplicationStatus::interactiveAccount(&KVLogger::logDaemonTrace) == account;
  return throttle_.endPauseForNewRun(appRun);
}

void Launcher::endPauseOfJob() {
  // A pause holds until the person resumes or the job it holds ends; the tray offers Resume for as
  // long as the pause file says so. The main application's run of the account under way reads the
  // same files: a pause then is the person's on that run, and its end ends it.
  throttle_.setAccount(context_.accountName());
  const QString account = context_.shownAccountName();
  const bool appRun =
      !account.isEmpty() && settings::ApplicationStatus::interactiveAccount(&KVLogger::logDaemonTrace) == account;
  if (throttle_.endPauseForEndedRun(appRun))
    KVLogger::logDaemonTrace(QStringLiteral("The job has ended: its pause ends with it"));
}

void Launcher::showCanceling() {
  const QString title = localizedString(QStringLiteral("Scheduled backup is being canceled..."));
  KVLogger::logDaemonTrace(QStringLiteral("The progress window says: ") + title);
  if (DaemonProgressWindow* window = progressWindow_->window())
    window->showCanceling(title, localizedString(QStringLiteral("Canceling...")));
}

// Brings the throttle and the window in line with a pause made or ended by another program. Both
// the refresh timer and the folder watch call it, so one change may arrive twice; the second call
// finds the throttle already in that state and returns without a log line.
void Launcher::followSharedPause() {
  if (!state_.isTransferring() || context_.accountName().isEmpty()) return;
  throttle_.setAccount(context_.accountName());
  const bool paused = settings::PauseFiles(context_.accountName()).isPaused();
  if (paused == throttle_.isPause()) return;
  throttle_.followPause(paused);
  KVLogger::logDaemonTrace(paused ? QStringLiteral("The progress window says: Paused (Resume offered)")
                                  : QStringLiteral("The progress window says: resumed (Pause offered)"));
  if (DaemonProgressWindow* window = progressWindow_->window()) window->showPaused(paused);
}

void Launcher::setPauseState(bool paused) {
  throttle_.setAccount(context_.accountName());
  throttle_.setPauseState(paused);
}

// Writes the limit in force for the current account. The idle mark is passed on before the early
// return, so a change of idle state during a pause is remembered although no limit is written.
void Launcher::bandwidthThrottlingValueWriteToFile() {
  const QString account = context_.accountName();
  throttle_.setAccount(account);
  throttle_.setSystemInIdleState(userIdle_);
  if (throttle_.isPause() || account.isEmpty()) return;
  platform::makeDirectories(context_.pathForApplicationFile(daemonfile::ScheduleBackupFolderPath));
  throttle_.bandwidthThrottlingValueWriteToFile();
}

void Launcher::updateBandwidthThrottleInfo() {
  if (!QFileInfo::exists(settings::DaemonPreferences::path())) return;
  throttle_.setAccount(context_.accountName());
  throttle_.setSystemInIdleState(userIdle_);
  throttle_.setBackupRunning(state_.isTransferring());
  // No value means that nothing has to change: the stored controls and the window then stay as
  // they are.
  if (const auto controls = throttle_.updateBandwidthThrottleInfo()) {
    throttleControls_ = controls;
    if (DaemonProgressWindow* window = progressWindow_->window()) window->setThrottleControls(*controls);
  }
}

runs::RunThrottle::Controls Launcher::enableBandwidthThrottling(bool on) {
  throttle_.setAccount(context_.accountName());
  throttle_.setSystemInIdleState(userIdle_);
  // Kept as well as returned, so that a window prepared later starts with the same controls as the
  // one that was clicked.
  throttleControls_ = throttle_.enableBandwidthThrottlingCheckBox(on);
  return *throttleControls_;
}

void Launcher::throttleValueChosen(int value, bool throttleOn) { throttle_.getSliderValue(value, throttleOn); }

// Takes down what loadBackupDefaults sets up for a job: the timer, both connections and the
// watched folder. It can be called when nothing was set up, and it is called so before the first
// job.
void Launcher::stopThrottleRefresh() {
  throttleTimer_.stop();
  throttleTimer_.disconnect(&timers_);
  pauseWatch_.disconnect(&timers_);
  // The test avoids handing QFileSystemWatcher an empty list, which it answers with a warning.
  if (const QStringList watched = pauseWatch_.directories(); !watched.isEmpty()) pauseWatch_.removePaths(watched);
}

// ---- the job's collections ----

void Launcher::initializeRunCollections() {
  // The release has to come first. It switches off the old job's flag while run_.sizing still
  // points to it; the next line then puts a new flag object in its place, so threads holding the
  // old one read false and those of this job read true.
  releaseRunCollections();
  run_.sizing = std::make_shared<std::atomic<bool>>(true);
  run_.mFileInSyncCount = 0;
}

void Launcher::releaseRunCollections() {
  // The sizing of the ended job stops: its results never reach the next job's table.
  run_.sizing->store(false);
  // Flag and stop come before the tables are emptied; done the other way round, a late result of
  // the ended job could fill them again.
  sizes_->stop();
  run_.mBackupsetTableDict.clear();
  run_.mUnTransferredBackupFileList.clear();
  run_.mTotalBackupSize = 0;
  keyCopy_.remove();
}

// ---- the job's reset ----

void Launcher::loadBackupDefaults() {
  state_.setTransferring(false);
  state_.record.bNoBackup2GBLimit = false;
  state_.record.mSuccessCount = state_.record.mFailureCount = 0;
  run_.mIsErrorInTransferFlag = false;
  run_.mTotalBackupSize = 0;
  // An engine kept from an earlier job still holds its size sums, which would be added to the
  // figures of the new one. One that has not been made yet has nothing to reset.
  for (const int number : {1, 2}) {
    VudizuvProcessLib* engine = backupRun_->engine(number);
    if (!engine) continue;
    engine->setCumulativeSizeTillPrevSession(0);
    engine->setCumulativeSizeForSession(0);
    engine->setCumulativeIncrementalSkipSizeTillPrevSession(0);
    engine->setCumulativeIncrementalSkipSize(0);
  }

  // The controls follow the preferences (missing keys read as NO and 0).
  const QVariantMap preferences = settings::DaemonPreferences::read();
  runs::RunThrottle::Controls controls;
  controls.enabled = preferences.value(settings::DaemonPreferences::kEnableThrottleKey).toBool();
  // The switch decides which key the value is read from, so turning it on or off may show a
  // different number.
  controls.value = preferences
                       .value(controls.enabled ? settings::DaemonPreferences::kThrottleForIdleKey
                                               : settings::DaemonPreferences::kThrottleKey,
                              0)
                       .toInt();
  controls.autopauseNoteShown = controls.enabled;
  throttleControls_ = controls;
  if (DaemonProgressWindow* window = progressWindow_->window()) {
    window->resetForJob(run_.globalTitle);
    window->setThrottleControls(controls);
  }

  if (!context_.shownAccountName().isEmpty()) {
    // A pause left from an earlier run (the status menu's, say) ends with it, unless it is the
    // person's on the main application's run under way: the throttle's refreshes leave another
    // program's pause alone, and the new run starts at the limit in force.
    if (!throttle_.isPause() && throttle_.isPausedAnywhere()) endPauseForNewJob();
    bandwidthThrottlingValueWriteToFile();
  }

  // The last job's connections must go before new ones are made, or each tick and each folder
  // change would be handled once more for every job before.
  stopThrottleRefresh();
  // The pause is taken over before the throttle is refreshed, so the refresh already works with
  // the state another program has set.
  QObject::connect(&throttleTimer_, &platform::ClockTimer::timeout, &timers_, [this] {
    parts_.life.guarded(QStringLiteral("[LMode]: Statement 14"), [this] {
      followSharedPause();
      updateBandwidthThrottleInfo();
    });
  });
  throttleTimer_.start(kThrottleRefreshMs, true);
  // Another program's pause shows as it is made, not at the next refresh.
  const QString pausePath = settings::PauseFiles(context_.accountName()).pausePath();
  const QString pauseFolder = pausePath.isEmpty() ? QString() : QFileInfo(pausePath).path();
  // The folder is watched, not the pause file, because QFileSystemWatcher drops a file once it is
  // removed or replaced. Other changes in the folder therefore call followSharedPause too, which
  // returns at once when the pause is the same. If the folder does not exist yet, the timer alone
  // picks up a pause.
  if (!pauseFolder.isEmpty() && QFileInfo::exists(pauseFolder)) pauseWatch_.addPath(pauseFolder);
  QObject::connect(&pauseWatch_, &QFileSystemWatcher::directoryChanged, &timers_, [this] {
    parts_.life.guarded(QStringLiteral("[LMode]: Statement 14"), [this] { followSharedPause(); });
  });
}

// ---- the cut-off stop ----

void Launcher::stopBackupDueToCutoff(bool scheduledBackup) {
  // Only a scheduled item obeys the cut-off. For a continuous pass the mark is taken off and the
  // transfer goes on.
  if (!scheduledBackup) {
    run_.mIsCutoffBackup = false;
    return;
  }
  KVLogger::logDaemonTrace(QStringLiteral("Start of stopBackupDueToCutoff  "));
  KVLogger::logDaemonSession(QStringLiteral("Backup stopped due to cut off"));
  // With no engine running, no engine's end will follow to close the run, so the window, the
  // stops, the waiting retries and the transfer mark are cleared here.
  if (!enginesRunning()) {
    KVLogger::logDaemonTrace(QStringLiteral("Close Progress window in cutoff when engines stopped"));
    progressWindow_->close();
    run_.mIsCutoffBackup = false;
    state_.record.clearStops();
    backupRun_->resetRetries();
    state_.setTransferring(false);
    run_.mIsErrorInTransferFlag = false;
    run_.mIsRestore = false;
  }
  // A retry left waiting would start an engine again after the cut-off time.
  if (backupRun_->anyRetries()) {
    backupRun_->resetRetries();
    KVLogger::logDaemonTrace(QStringLiteral("Close Progress window while retrying during cutoff time"));
    progressWindow_->close();
  }
  // Set after the block above, which clears it, and before the engines are stopped, so that their
  // end finds the run already marked as cut off.
  run_.mIsCutoffBackup = true;
  run_.mFilesEnumerationDone = true;
  for (const int number : {1, 2})
    if (VudizuvProcessLib* engine = backupRun_->engine(number)) engine->stopProcess();
  settings::ScheduledCancelFile::stopRSyncOperation();
  if (job_.item) {
    parts_.reporter.writeBackupFailureCountToFile(*job_.item, QStringLiteral("Login Failure"));
    parts_.reporter.checkBackupFailureNotification(*job_.item);
  }
  KVLogger::logDaemonTrace(QStringLiteral("End of stopBackupDueToCutoff  "));
}

// ---- Time Machine attribute lists ----

void Launcher::backupXattributes() {
  // Saves the extended attributes of the Time Machine folders in the backup set and sends them to
  // the account. The working folder is emptied first, so lists of an earlier job are not sent
  // again. The shared manager gets the job's login, server and key settings before the loop,
  // because its store and send calls below carry no account of their own.
  QString folder = context_.pathForApplicationFile(daemonfile::RootUserFolder) + QStringLiteral("/TimeMachine/");
  QDir(folder).removeRecursively();
  platform::makeDirectories(folder);

  const QString login = job_.login;
  VPXattrBackupManager& manager = VPXattrBackupManager::sharedVpXattrBackupManager();
  manager.setUserName(login);
  manager.setPassword(job_.password);
  manager.setServerIp(job_.serverName);
  manager.setPortStr(QStringLiteral("--port=443"));
  manager.setTavUser(job_.tav);
  manager.setDefaultKeyFlag(daemonaccounts::isDefaultKeySet(context_, login));
  // The account's own key file, the one its transfers use.
  manager.setPrivateKeyPath(daemonaccounts::storedPrivateKeyFile(context_.accountName()));
  manager.setExecutorPath(state_.executorPath);

  const QString backupsName = QStringLiteral("Backups.backupdb");
  int n = 0;
  // Each path is taken as a copy, since the loop rewrites it and the run's own list must stay
  // unchanged.
  for (QString path : std::as_const(run_.mSelectedFilePaths)) {
    // A volume chosen as a whole does not name its Time Machine folder, so it is added when the
    // disk has one: "/Volumes/Disk" becomes "/Volumes/Disk/Backups.backupdb".
    if (path.startsWith(QLatin1String("/Volumes")) && QFileInfo::exists(path + QLatin1Char('/') + backupsName))
      path += QLatin1Char('/') + backupsName;
    if (!path.contains(backupsName)) continue;
    // Cuts the path back to the Time Machine folder itself:
    // "/Volumes/Disk/Backups.backupdb/Mac/Latest" loses its last two parts and becomes
    // "/Volumes/Disk/Backups.backupdb".
    QStringList parts = path.split(QLatin1Char('/'));
    while (!parts.isEmpty() && parts.last() != backupsName) parts.removeLast();
    // Nothing is left when the name was only part of a longer one, as in
    // "/Data/Backups.backupdb.old"; that is no Time Machine folder and is passed over.
    if (parts.isEmpty()) continue;
    path = parts.join(QLatin1Char('/'));
    // The local path is kept below the job's destination: with MYMAC_MAC the folder above goes to
    // "/MYMAC_MAC/Volumes/Disk/Backups.backupdb".
    const QString destination = QLatin1Char('/') + job_.destination + path;
    folder += QString::number(++n);
    if (!platform::makeDirectories(folder))
      KVLogger::logDaemonTrace(QStringLiteral("Unable to write the file:(%1)").arg(folder));
    manager.storeXattributesForTimeMachine(path, folder);
    manager.backupFile(folder, destination);
  }
}

}  // namespace launch
