/*
 * Builds the daemon's parts, connects them and keeps them going from timers and a folder watch.
 * The constructor fills in missing system hooks and makes the parts in order of dependence;
 * awakeFromNib then resets the state files, starts the timers and sets up the database and the
 * size calculators. From there the ticks poll small files for stop requests, progress requests,
 * log-outs and size requests, and pass the work to the launcher, the run and the scheduler. The
 * tick handlers run inside guarded, where an exception flushes the pending records of a transfer
 * and ends the process.
 */
#include "daemon/VudizuvDaemonController.h"

#include "common/KVUtility.h"
#include "common/logs/KVLogger.h"
#include "common/network/ProxyController.h"
#include "common/run/RunCounts.h"
#include "common/schedules/SchedulerState.h"
#include "common/settings/ApplicationFilePath.h"
#include "common/settings/DaemonPreferences.h"
#include "common/settings/QuotaDetails.h"
#include "common/settings/SharedPropertyList.h"
#include "common/settings/StatusFiles.h"
#include "common/text/KVLocalizedString.h"
#include "daemon/database/DaemonLocalDatabase.h"
#include "daemon/database/LDBUpkeep.h"
#include "daemon/engines/RunFiles.h"
#include "daemon/engines/ScheduledBackupRun.h"
#include "daemon/launch/JobProgressWindow.h"
#include "daemon/launch/Launcher.h"
#include "daemon/schedule/Scheduler.h"
#include "daemon/system/AccountFiles.h"
#include "daemon/system/JobStatusFiles.h"
#include "daemon/system/LogoutState.h"
#include "daemon/system/QuotaFile.h"
#include "daemon/system/SizeFileResponder.h"
#include "daemon/windows/DaemonProgressWindow.h"
#include "platform/ApplicationDelegate.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/PowerManagement.h"
#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <exception>
#include <stdexcept>

namespace {

// Marks a size request as taken. The flag file holds an account name such as "anna"; once the
// calculation is about to start it holds "anna.progress".
const QString kProgressSuffix = QStringLiteral(".progress");
// The value of an entry in the size file that still waits for its size; backupSetDidChange
// collects the keys that carry it.
const QString kNotYetSized = QStringLiteral("--");
constexpr qint64 kSizeRequestMinutes = 5;
constexpr int kSizeFlagAttempts = 3;
constexpr qint64 kDaemonLogLimit = 204800;
constexpr qint64 kMonitorLogLimit = 102400;

}  // namespace

// The context's lambda looks the hook up when it is called, not when it is made, so it sees the
// default that the body assigns below.
VudizuvDaemonController::VudizuvDaemonController(System system, QObject* parent)
    : QObject(parent), system_(std::move(system)), context_([this] { return system_.consoleUser(); }) {
  // Hooks the caller left empty get the real platform calls; those it supplied are kept, which
  // lets a test replace the console user, the session state or the exit.
  if (!system_.consoleUser) system_.consoleUser = [] { return platform::system::consoleUserOrLoginWindow(); };
  if (!system_.sessionState) system_.sessionState = &platform::system::graphicalSessionState;
  if (!system_.exit) system_.exit = [](int status) { QCoreApplication::exit(status); };
  // The background size calculator's sizes go into the main application's size files.
  if (!system_.sizeResponder)
    system_.sizeResponder = std::make_shared<SizeFileResponder>(
        settings::applicationFilePath(QStringLiteral("BackupsetSizeFlagPath"), settings::path_form::kStandardized),
        [](const QString& account) {
          // The path is worked out for each account as it is asked for, since one responder serves
          // whichever user the current request names.
          return settings::applicationFilePath(QStringLiteral("BackupsetSizePath"),
                                               settings::path_form::kUserStandardized, account);
        });
  if (!system_.startProgram)
    system_.startProgram = [](const QString& program) { return QProcess::startDetached(program, {}); };
  if (!system_.programRunning) system_.programRunning = &VudizuvDaemonController::isApplicationRunning;
  // The timers are only connected here. They start in awakeFromNib, so a controller that has
  // merely been constructed does not tick.
  connect(&updateTimer_, &platform::ClockTimer::timeout, this, &VudizuvDaemonController::checkForUpdate);
  connect(&stopTransferTimer_, &platform::ClockTimer::timeout, this, &VudizuvDaemonController::checkForStopTransfer);
  connect(&showProgressTimer_, &platform::ClockTimer::timeout, this, &VudizuvDaemonController::checkForShowProgress);

  // The parts, each over the ones made before it: the job's files, the reporter, the databases,
  // the launcher with its run, then the scheduler.
  status_ = std::make_unique<JobStatusFiles>(context_, state_, system_.programRunning);
  quota_ = std::make_unique<QuotaFile>(context_, state_);
  // The two lambdas reach launcher_ and scheduler_, which do not exist yet. They look the pointers
  // up when called, so the reporter must not use them before this constructor has made both parts.
  reports::Reporter::System reporterSystem{
      system_.power, system_.startProgram,
      [this](const QString& account) { return launcher_->run().quotaExceededFor(account); },
      [this] { return scheduler_->nextScheduledItem(); }};
  reporter_ = system_.reporter
                  ? system_.reporter(context_, state_, *quota_, std::move(reporterSystem))
                  : std::make_unique<reports::Reporter>(context_, state_, *quota_, std::move(reporterSystem));
  databases_ = std::make_unique<daemonldb::DatabaseUpkeep>(context_, state_, &KVLogger::logDaemonTrace);
  launch::Launcher::HandOff handOff;
  // Without the hook handOff stays empty. With it, the adapter drops the job and passes on only
  // the paths; it holds its own copy of the hook.
  if (system_.handOff)
    handOff = [watch = system_.handOff](const ScheduledJob&, const QStringList& paths) { watch(paths); };
  launcher_ = std::make_unique<launch::Launcher>(
      engines::RunParts{context_, state_, *reporter_, *quota_, *status_, *this, *databases_}, std::move(handOff));
  // Borrowed from the launcher's run. The destructor sets both to null before the launcher goes,
  // and actOnStopRequest tests them for null before use.
  engineOne_ = launcher_->run().engine(1);
  engineTwo_ = launcher_->run().engine(2);
  scheduler_ = std::make_unique<schedule::Scheduler>(
      schedule::Scheduler::Parts{context_, state_, launcher_->tunnel(), *launcher_, launcher_->run(), *reporter_,
                                 *quota_, *status_, *this, *databases_});
  // The account service is built over the scheduler, so it can only be handed to the scheduler
  // afterwards.
  if (system_.accounts) {
    accounts_ = system_.accounts(*scheduler_);
    scheduler_->useAccountService(*accounts_);
  }

  // What the scheduler does after the launch and the run: the roll of the job's item, the
  // look-up of the account's servers, the run's record, and what the job's end could not write.
  const auto roll = [this] { scheduler_->postScheduleSettings(state_.job.backupSetFile); };
  connect(launcher_.get(), &launch::Launcher::scheduleRollDue, this, roll);
  engines::ScheduledBackupRun* run = &launcher_->run();
  connect(run, &engines::ScheduledBackupRun::scheduleRollDue, this, roll);
  connect(run, &engines::ScheduledBackupRun::jobClosed, this, [this] { scheduler_->writeWhatTheEndOwes(); });
  connect(run, &engines::ScheduledBackupRun::cancelTaken, this, [this] { launcher_->showCanceling(); });
  connect(run, &engines::ScheduledBackupRun::serverLookUpDue, this, [this](bool accountMoved) {
    // Raised before the look-up starts, and never lowered here: a call with false leaves an
    // earlier true in place.
    if (accountMoved) state_.record.specialErrorOnAccountMove = true;
    scheduler_->makeScriptCall(context_.shownAccountName(), state_.job);
  });
  const auto uploadRecord = [this](const QString& message) { scheduler_->uploadSessionLog(message, state_.job); };
  connect(run, &engines::ScheduledBackupRun::sessionRecordDue, this, uploadRecord);
  // After a report the run's record goes up (the scheduler) and the attribute lists (the launcher).
  connect(reporter_.get(), &reports::Reporter::sessionRecordDue, this, uploadRecord);
  connect(reporter_.get(), &reports::Reporter::attributeListsDue, this, [this] { launcher_->backupXattributes(); });
}

VudizuvDaemonController::~VudizuvDaemonController() {
  // Sizing threads of a job still going end before the fields they report to.
  launcher_->sizes().finish();
  // The idle timer's callbacks call the launcher, and the continuous backup holds references to
  // the launcher and its run, so both go before the launcher does.
  idleTimer_.reset();
  cdp_.reset();
  engineOne_ = engineTwo_ = nullptr;
  // The launcher and its run go before the databases, which the run's list writer may still
  // reach while it is waited for; a job's tunnel ends with the launcher.
  launcher_.reset();
  // Points into databases_, so it is cleared before its owner is destroyed.
  ldb_ = nullptr;
  databases_.reset();
}

// ---- start-up ----

void VudizuvDaemonController::awakeFromNib() {
  KVLogger::logDaemonTrace(QStringLiteral("Start of awakeFromNib  "));
  jobState().setScheduled(false);
  sizeCalculation_ = 9999999999999ULL;

  killPreviousDerivudSchRsyncExecutables();
  KVLogger::logDaemonTrace(QStringLiteral("cleanupLogFiles1"));
  status_->cleanupLogFiles();

  scheduler_->resettingOldSchedules();
  scheduler_->configureScheduledItems();

  jobState().setJobInHand(false);
  jobState().setContinuousPass(false);
  context_.writeUserHomePath(context_.consoleUserPath());
  // Clears a stop request left over from an earlier process before the watch and the timers begin;
  // otherwise the first look at the file would act on it.
  status_->writeSchedulerState(SchedulerState::kIdle);
  jobState().executorPath = localizedPath(QStringLiteral("SchedulerExecuterPath"));

  // The stop request is taken as it comes, not only at the next 10 s tick.
  stateWatch_.addPath(QFileInfo(context_.pathForApplicationFile(daemonfile::SchedulerState)).absolutePath());
  // The folder is watched, not the file, because a file watch is lost when the file is replaced by
  // a new one. The daemon's own writes there fire the signal too, which does no harm: an idle
  // state matches no branch of actOnStopRequest.
  connect(&stateWatch_, &QFileSystemWatcher::directoryChanged, this,
          [this] { guarded(QStringLiteral("[LMode]: Statement 3"), [this] { actOnStopRequest(); }); });
  updateTimer_.start(5000, true);
  stopTransferTimer_.start(10000, true);
  showProgressTimer_.start(5000, true);
  KVLogger::logDaemonTrace(QStringLiteral("End of awakeFromNib  "));

  jobState().useTunnel(true);
  context_.noteConsoleUser();
  launcher_->releaseRunCollections();
  launcher_->setUserIdle(false);

  idleTimer_ = std::make_unique<RHSystemIdleTimer>(60.0);
  // The user's idle state goes to the launch, whose throttle follows it.
  idleTimer_->setDelegate({[this](RHSystemIdleTimer*) { launcher_->setUserIdle(true); },
                           {},
                           [this](RHSystemIdleTimer*) { launcher_->setUserIdle(false); }});

  status_->clearBackupStatus();
  launcher_->tunnel().stop();
  launcher_->keyCopy().removeLeftovers();
  launcher_->sleepWake().start(system_.powerManagement ? system_.powerManagement()
                                                       : std::make_unique<platform::PowerManagement>());
  initLDB();

  const QString sizeHelper = VPSizeCalculator::filemanagerPath();
  launcher_->sizes().start(sizeHelper);
  backgroundSizeCalculator_ = std::make_unique<VPSizeCalculator>(system_.sizeResponder->calculatorDelegate());
  backgroundSizeCalculator_->setIsBackground(true);
  backgroundSizeCalculator_->setLaunchPath(sizeHelper);
  backgroundSizeCalculationUser_ = QString::fromLatin1("");
  // An invalid time means that no calculation has been started yet, so the first size request is
  // not turned away as too recent.
  previousSizeCalculatedTime_ = QDateTime();

  // Comes after the calculators are set up, because it may put a request back that the next
  // stop-transfer tick will hand to them.
  restartSizeCalculation();
  engines::removeRunFilesOfAllAccounts(context_.pathForApplicationFile(daemonfile::ApplicationRootFolderPath));
}

// ---- ticks ----

void VudizuvDaemonController::guarded(const QString& lmodeLine, const std::function<void()>& work) {
  try {
    // Nothing thrown here reaches the caller. Both handlers flush the pending records if a
    // transfer is going on, log the given line unless it is empty, and end the process with status
    // 0. The second one takes what is not a std::exception and so has no text to log.
    work();
  } catch (const std::exception& e) {
    KVLogger::logDaemonTrace(QStringLiteral("Exception: ") + QString::fromLocal8Bit(e.what()));
    if (jobState().isTransferring()) databases_->flushPendingRecords();
    if (!lmodeLine.isEmpty()) KVLogger::logDaemonTrace(lmodeLine);
    endProcess(0);
  } catch (...) {
    if (jobState().isTransferring()) databases_->flushPendingRecords();
    if (!lmodeLine.isEmpty()) KVLogger::logDaemonTrace(lmodeLine);
    endProcess(0);
  }
}

// The watch and the timers are silenced first because the default exit only asks the event loop to
// leave and then returns. Without this, another tick could start work between the request and the
// actual end.
void VudizuvDaemonController::endProcess(int status) {
  stateWatch_.disconnect(this);
  updateTimer_.stop();
  stopTransferTimer_.stop();
  showProgressTimer_.stop();
  system_.exit(status);
}

void VudizuvDaemonController::checkForUpdate() {
  guarded(QStringLiteral("[LMode]: Statement 1"), [this] {
    if (::isVudizuvApplication()) initializeCDP();
    scheduler_->checkKillForUninstall();
    scheduler_->readReferenceFile();
  });
}

// Backs up the folder watch: a stop request whose change signal was missed is found at the next
// tick. Size requests have no watch and depend on this tick alone.
void VudizuvDaemonController::checkForStopTransfer() {
  guarded(QStringLiteral("[LMode]: Statement 3"), [this] {
    actOnStopRequest();
    backupSetDidChange();
  });
}

// Chooses by the content of the state file. A stop request cancels a transfer that is running, is
// simply cleared when no job is in hand, and otherwise closes the waiting job on the spot. State
// "5" takes the cut-off path. An unreadable file or another state changes nothing.
void VudizuvDaemonController::actOnStopRequest() {
  {
    const std::optional<QString> state =
        SchedulerState::read(context_.pathForApplicationFile(daemonfile::SchedulerState));
    if (state == SchedulerState::kStop) {
      if ((engineOne_ && engineOne_->isRunning()) || (engineTwo_ && engineTwo_->isRunning()) ||
          jobState().isTransferring()) {
        // Taken once: a request that stands until the run's end writes "0" changes nothing more.
        launcher_->run().cancel(QString());
      } else if (!jobState().isJobInHand()) {
        // The job it was meant for has ended (its end wrote "0" before the request came).
        KVLogger::logDaemonTrace(QStringLiteral("A stop request with no scheduled backup in hand is cleared"));
        status_->writeSchedulerState(SchedulerState::kIdle);
      } else {
        KVLogger::logDaemonTrace(QStringLiteral("Close Progress window.1"));
        // The job is in hand but nothing is being transferred, so no engine will end and tidy up
        // after it. The window, the status, the pause, the run files, the schedule and the report
        // are therefore all dealt with here.
        launcher_->progressWindow().close();
        status_->clearBackupStatus();
        launcher_->endPauseOfJob();
        launcher_->run().removeRunFiles();
        scheduler_->postScheduleSettings(state_.job.backupSetFile);
        reporter_->report(QStringLiteral(" The scheduled backup has been canceled."));
        jobState().setTransferring(false);
        jobState().setJobInHand(false);
        // Spends the request. If the stop state stayed in the file, the next tick would find it
        // again, by then with no job in hand.
        status_->writeSchedulerState(SchedulerState::kIdle);
        KVLogger::logDaemonTrace(
            QStringLiteral("Retry count set to zero called from check for stop transfer function"));
        launcher_->run().resetRetries();
        launcher_->run().writeLogoutLine();
      }
    } else if (state == QLatin1String("5")) {
      logOnce_ = true;
      launcher_->stopBackupDueToCutoff(state_.isScheduled());
      // Writing idle keeps the next tick from taking the same cut-off a second time.
      status_->writeSchedulerState(SchedulerState::kIdle);
      jobState().setJobInHand(false);
    }
  }
}

// Called on each progress tick, so a folder deleted while the daemon is running is made again at
// the next one.
void VudizuvDaemonController::checkForApplicationSupportFolders() {
  for (const int id : {daemonfile::ApplicationRootFolderPath, daemonfile::ApplicationUserFolderPath,
                       daemonfile::SessionLogsFolderPath, daemonfile::LogsFolderPath})
    platform::makeDirectories(context_.pathForApplicationFile(id));
}

void VudizuvDaemonController::checkForShowProgress() {
  guarded(QStringLiteral("[LMode]: Statement 2"), [this] {
    checkForApplicationSupportFolders();

    const QString progressPath = context_.pathForApplicationFile(daemonfile::SchedulerProgress);
    // A one-time request: the file is removed once the window has been shown, or each later tick
    // would bring the window to the front again. Other content is left alone.
    if (QString::fromUtf8(platform::readWholeFile(progressPath)) == QLatin1String("1")) {
      launcher_->showProgress();
      QFile::remove(progressPath);
    }

    const QString preferencesPath = context_.pathForApplicationFile(daemonfile::DaemonPreferencePath);
    if (QFileInfo::exists(preferencesPath)) {
      // A state that cannot be read counts as idle, so the preference does not open the window on
      // a guess.
      const QString state = SchedulerState::read(context_.pathForApplicationFile(daemonfile::SchedulerState))
                                .value_or(SchedulerState::kIdle);
      const QVariantMap preferences = settings::DaemonPreferences::read();
      const QString key = QStringLiteral("ShowProgressForScheduledJob");
      // With no such key in the preferences the window is left as it is. A true value opens it
      // only during a transfer and only if it is hidden, so a visible window is not raised again
      // and again; a false value closes it on each tick.
      if (preferences.contains(key)) {
        if (preferences.value(key).toBool()) {
          if (state != SchedulerState::kIdle && jobState().isTransferring() && !launcher_->progressWindow().isVisible())
            launcher_->showProgress();
        } else {
          launcher_->progressWindow().close();
        }
      }
    }

    updateLogoutState();
  });
}

// Follows one log-out and log-in through two flags in the user's entry. Written as logout/login,
// they go from false/false to true/false when the session goes away, then to false/true when it is
// active again. That last state is reset to false/false and the process ends, so the daemon does
// not carry on from the old session into the new one.
void VudizuvDaemonController::updateLogoutState() {
  using namespace logoutstate;
  const QString path = context_.pathForApplicationFile(daemonfile::LogoutStatePath);
  const QString user = context_.currentUserName();
  const platform::system::GraphicalSessionState session = system_.sessionState(user);
  // Logind's view of the user's graphical session takes the place of a check for the desktop's
  // file manager: gone or inactive is a log-out, active again a log-in. When logind cannot be
  // asked, nothing changes.
  updateEntry(path, user, [&](QVariantMap& entry) {
    const bool login = entry.value(kLoginState).toBool();
    const bool logout = entry.value(kLogoutState).toBool();
    // Only the false/false state can become a log-out, so a session that stays away is recorded
    // once and not on every tick.
    if (session == platform::system::GraphicalSessionState::Away && !login && !logout) {
      entry.insert(kLogoutState, true);
      entry.insert(kLoginState, false);
      return true;
    }
    if (session == platform::system::GraphicalSessionState::Active && logout && !login) {
      entry.insert(kLogoutState, false);
      entry.insert(kLoginState, true);
      return true;
    }
    return false;
  });

  // Read again after the update, so a log-in recorded a moment ago is acted on in this same tick.
  const QVariantMap entry = entryFor(read(path), user);
  if (!entry.value(kLogoutState).toBool() && entry.value(kLoginState).toBool()) {
    const bool written = updateEntry(path, user, [&](QVariantMap& e) {
      e.insert(kLogoutState, false);
      e.insert(kLoginState, false);
      // With a backup in progress, the session file and the account name are put into the entry
      // before the process ends, since its own memory of them goes with it.
      if (e.value(kBackupProgressState).toBool()) {
        e.insert(kSession, context_.sessionFile());
        e.insert(kVudizuvUser, context_.shownAccountName());
      }
      return true;
    });
    // If the reset was not written, the log-in flag is still in the file and a newly started
    // daemon would end on it as well. Staying alive lets the next tick try again.
    if (!written) return;
    if (jobState().isTransferring()) databases_->flushPendingRecords();
    KVLogger::logDaemonTrace(QStringLiteral("[LMode]: Statement 9"));
    endProcess(0);
  } else if (entry.value(kLogoutState).toBool() && !entry.value(kLoginState).toBool() &&
             entry.value(kBackupProgressState).toBool()) {
    KVLogger::logDaemonTrace(QStringLiteral("checkForShowProgress: Backup in progress and user logged out"));
    KVLogger::logDaemonTrace(QStringLiteral("[LMode]: Statement 8"));
    // A log-out during a backup closes only the window; this branch does not stop the job.
    launcher_->progressWindow().close();
  }
}

// Passes a reason text with the cancel, whereas a stop request from the state file passes an empty
// one.
void VudizuvDaemonController::handleCancelBackupCommand() {
  guarded(QStringLiteral("[LMode]: Statement 10"), [this] { launcher_->run().cancel(QStringLiteral("CancelBackup")); });
}

void VudizuvDaemonController::handleShowProgressCommand() {
  guarded(QStringLiteral("[LMode]: Statement 11"), [this] { launcher_->showProgress(); });
}

// ---- background size requests ----

bool VudizuvDaemonController::writeSizeFlag(const QString& value) {
  const QString path = localizedPath(QStringLiteral("BackupsetSizeFlagPath"));
  // The first attempt does not wait. If all three fail, the two pauses of one second hold up the
  // calling thread for about two seconds before false is returned.
  for (int attempt = 0; attempt < kSizeFlagAttempts; ++attempt) {
    if (attempt > 0) platform::Clock::sleepMicroseconds(1000000);
    // Replacing the file in one step means that a reader sees the old name or the new one, never
    // part of a name.
    if (platform::writeFileAtomically(path, value.toUtf8())) return true;
  }
  return false;
}

void VudizuvDaemonController::stopBackgroundSizeCalculation() {
  if (!backgroundSizeCalculator_ || !backgroundSizeCalculator_->isCalculatingSize()) return;
  // The helper's process number is taken before the stop is asked for.
  // killFileManagerWithProcessID then checks that a calculator still reports that number, so a
  // helper that has already been replaced is not mistaken for this one.
  const qint64 helper = backgroundSizeCalculator_->processIdentifier();
  backgroundSizeCalculator_->setShouldStopSizeCalculation(true);
  killFileManagerWithProcessID(helper);
}

// Takes size requests from the flag file. A blank flag stops a calculation still going, a flag
// with the progress suffix is blanked, and an account name is looked up in that account's size
// file for entries without a size.
void VudizuvDaemonController::backupSetDidChange() {
  const QString flag =
      QString::fromUtf8(platform::readWholeFile(localizedPath(QStringLiteral("BackupsetSizeFlagPath"))));
  const QString user = flag.trimmed();
  if (user.isEmpty()) {
    stopBackgroundSizeCalculation();
    return;
  }
  if (user.endsWith(kProgressSuffix)) {
    unscheduleSizeCalculation();
    return;
  }
  const QString sizeTemplate = localizedPath(QStringLiteral("BackupsetSizePath"));
  // The name comes from a file and becomes part of a path, so one that isSafeAccountName refuses
  // is never put into the template.
  const QString sizePath =
      settings::isSafeAccountName(user) ? daemonfile::fillTemplate(sizeTemplate, {user}) : QString();
  const QVariantMap sizes = settings::readSharedDictionary(sizePath);
  QStringList unsized;
  for (auto it = sizes.cbegin(); it != sizes.cend(); ++it)
    if (it.value().toString() == kNotYetSized) unsized << it.key();
  if (unsized.isEmpty()) {
    unscheduleSizeCalculation();
    return;
  }
  // Starts at the limit, so a request with no earlier time passes the test below. Otherwise the
  // division drops the seconds: 299 seconds give 4 minutes and return, 300 give 5 and go on.
  qint64 minutes = kSizeRequestMinutes;
  if (previousSizeCalculatedTime_.isValid()) minutes = previousSizeCalculatedTime_.secsTo(platform::Clock::now()) / 60;
  previousSizeCalculatedTime_ = QDateTime();
  if (minutes < kSizeRequestMinutes) return;

  // One calculator serves all requests, so a calculation still going is stopped before the flag is
  // marked and the next one starts.
  stopBackgroundSizeCalculation();
  writeSizeFlag(user + kProgressSuffix);
  backgroundSizeCalculationUser_ = user;
  // Must be set before the calculation starts, because the responder files the sizes it receives
  // under this name.
  system_.sizeResponder->setUserName(user);
  if (backgroundSizeCalculator_) backgroundSizeCalculator_->calculateSizeForFilePaths(unsized);
  previousSizeCalculatedTime_ = platform::Clock::now();
}

// The single space is trimmed away by backupSetDidChange, which then sees no request.
void VudizuvDaemonController::unscheduleSizeCalculation() { writeSizeFlag(QStringLiteral(" ")); }

void VudizuvDaemonController::restartSizeCalculation() {
  const QString flag =
      QString::fromUtf8(platform::readWholeFile(localizedPath(QStringLiteral("BackupsetSizeFlagPath"))));
  // A request marked as taken by an earlier process has nobody working on it now. Cutting off the
  // nine characters of the suffix turns "anna.progress" back into "anna", which the next tick
  // takes as a new request.
  if (flag.endsWith(kProgressSuffix)) writeSizeFlag(flag.chopped(kProgressSuffix.size()));
}

bool VudizuvDaemonController::isApplicationRunning(const QString& name) {
  return !platform::getAllProcessIDsWithName(name).isEmpty();
}

// ---- clean-up ----

void VudizuvDaemonController::killFileManagerWithProcessID(qint64 pid) {
  // Zero and negative numbers mean whole process groups to the system's kill call, zero being the
  // daemon's own group, so they are refused before anything else.
  if (pid < 1) return;
  // Only the size helper one of this daemon's calculators runs right now.
  const bool ours = launcher_->sizes().helperProcess() == pid ||
                    (backgroundSizeCalculator_ && backgroundSizeCalculator_->processIdentifier() == pid);
  if (ours) platform::system::killProcess(pid);
}

void VudizuvDaemonController::killPreviousDerivudSchRsyncExecutables() {
  settings::ScheduledCancelFile::stopRSyncOperation();
  launcher_->tunnel().stop();
}

// The 5-second tick sets continuous backup up (first brand only).
void VudizuvDaemonController::initializeCDP() {
  // The object is made once, on the first tick that gets here, while its initializeCDP runs on
  // every such tick and so has to bear being repeated.
  if (!cdp_)
    cdp_ = std::make_unique<ContinuousBackup>(ContinuousBackup::Parts{context_, state_, *launcher_, launcher_->run(),
                                                                      accountService(), *status_, *quota_, *this});
  cdp_->initializeCDP();
}

void VudizuvDaemonController::initLDB() {
  databases_->start();
  // Fetched only after start. The pointer is borrowed: databases_ keeps the database, and the
  // destructor clears this field first.
  ldb_ = databases_->database();
}
