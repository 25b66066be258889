#include "daemon/VudizuvDaemonController.h"

#include "common/KVUtility.h"
#include "common/logs/KVLogger.h"
#include "common/network/ProxyController.h"
#include "common/schedules/SchedulerState.h"
#include "common/settings/ApplicationFilePath.h"
#include "common/settings/DaemonPreferences.h"
#include "common/settings/QuotaDetails.h"
#include "common/settings/SharedPropertyList.h"
#include "common/settings/StatusFiles.h"
#include "common/text/KVLocalizedString.h"
#include "daemon/database/DaemonLocalDatabase.h"
#include "daemon/database/LDBUpkeep.h"
#include "daemon/engines/ScheduledBackupRun.h"
#include "daemon/system/SizeFileResponder.h"
#include "daemon/windows/DaemonProgressWindow.h"
#include "common/run/RunCounts.h"
#include "daemon/engines/RunFiles.h"
#include "daemon/launch/JobProgressWindow.h"
#include "daemon/launch/Launcher.h"
#include "daemon/schedule/Scheduler.h"
#include "daemon/system/AccountFiles.h"
#include "daemon/system/LogoutState.h"
#include "daemon/system/JobStatusFiles.h"
#include "daemon/system/QuotaFile.h"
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

const QString kProgressSuffix = QStringLiteral(".progress");
const QString kNotYetSized = QStringLiteral("--");
constexpr qint64 kSizeRequestMinutes = 5;
constexpr int kSizeFlagAttempts = 3;
constexpr qint64 kDaemonLogLimit = 204800;
constexpr qint64 kMonitorLogLimit = 102400;

QString text(const char* latin1) { return QString::fromLatin1(latin1); }

void trace(const QString& line) { DaemonContext::trace(line); }

}  // namespace


VudizuvDaemonController::VudizuvDaemonController(System system, const HostsFactory& hosts, QObject* parent)
    : QObject(parent), system_(std::move(system)), context_([this] { return system_.consoleUser(); }) {
  if (!system_.consoleUser) system_.consoleUser = [] { return platform::system::consoleUserOrLoginWindow(); };
  if (!system_.sessionState) system_.sessionState = &platform::system::graphicalSessionState;
  if (!system_.exit) system_.exit = [](int status) { QCoreApplication::exit(status); };
  // The background size calculator's sizes go into the main application's size files.
  if (!system_.sizeResponder)
    system_.sizeResponder = std::make_shared<SizeFileResponder>(
        settings::applicationFilePath(QStringLiteral("BackupsetSizeFlagPath"), settings::PathForm::Standardized),
        [](const QString& account) {
          return settings::applicationFilePath(QStringLiteral("BackupsetSizePath"),
                                               settings::PathForm::UserStandardized, account);
        });
  if (!system_.startProgram) system_.startProgram = [](const QString& program) { return QProcess::startDetached(program, {}); };
  if (!system_.programRunning) system_.programRunning = &VudizuvDaemonController::isApplicationRunning;
  if (!system_.handOff) system_.handOff = [this](const QStringList& paths) { mBackupRun->handOff(jobState().job, paths); };
  connect(&updateTimer_, &platform::ClockTimer::timeout, this, &VudizuvDaemonController::checkForUpdate);
  connect(&stopTransferTimer_, &platform::ClockTimer::timeout, this,
          &VudizuvDaemonController::checkForStopTransfer);
  connect(&showProgressTimer_, &platform::ClockTimer::timeout, this,
          &VudizuvDaemonController::checkForShowProgress);
  // The hosts come first: each part below is made over its host, and each host's field is
  // declared before its part's, so the part is destroyed first.
  Hosts made = hosts(*this);
  if (!made.run || !made.reporter || !made.launch)
    throw std::logic_error("VudizuvDaemonController: a part was given no host");
  runHost_ = std::move(made.run);
  reporterHost_ = std::move(made.reporter);
  launchHost_ = std::move(made.launch);
  launcher_ = std::make_unique<launch::Launcher>(context_, state_, *launchHost_);
  quota_ = std::make_unique<QuotaFile>(context_, state_);
  status_ = std::make_unique<JobStatusFiles>(context_, state_, system_.programRunning);
  reports::Reporter::System reporterSystem{system_.power, system_.startProgram};
  reporter_ = system_.reporter ? system_.reporter(context_, state_, *quota_, *reporterHost_,
                                                  std::move(reporterSystem))
                               : std::make_unique<reports::Reporter>(context_, state_, *quota_,
                                                                     *reporterHost_, std::move(reporterSystem));
  databases_ = std::make_unique<daemonldb::DatabaseUpkeep>(context_, state_, &trace);
  mBackupRun = std::make_unique<engines::ScheduledBackupRun>(context_, *runHost_, state_);
  mEngineOne = &mBackupRun->engines().engine(1);
  mEngineTwo = &mBackupRun->engines().engine(2);
  scheduler_ = std::make_unique<schedule::Scheduler>(schedule::Scheduler::Parts{context_, state_, launcher_->tunnel(),
                                                                                *launcher_, *mBackupRun, *reporter_,
                                                                                *quota_, *status_, *this, *databases_});
  if (system_.accounts) {
    accounts_ = system_.accounts(*scheduler_);
    scheduler_->useAccountService(*accounts_);
  }
  // After a report the run's record goes up (the scheduler) and the attribute lists (the launcher).
  connect(reporter_.get(), &reports::Reporter::sessionRecordDue, this,
          [this](const QString& message) { scheduler_->uploadSessionLog(message, jobState().job); });
  connect(reporter_.get(), &reports::Reporter::attributeListsDue, this, [this] { launcher_->backupXattributes(); });
}

VudizuvDaemonController::~VudizuvDaemonController() {
  // Sizing threads of a job still going end before the fields they report to.
  launcher_->sizes().finish();
  mIdleTimer.reset();
  mEngineOne = mEngineTwo = nullptr;
  mBackupRun.reset();
  ldb_ = nullptr;
  databases_.reset();
  // The tunnel of a run still going ends with the launcher, the last field.
}

// ---- start-up ----

void VudizuvDaemonController::awakeFromNib() {
  trace(text("Start of awakeFromNib  "));
  jobState().setScheduled(false);
  kSizeCalculation = 9999999999999ULL;

  killPreviousDerivudSchRsyncExcutables();
  trace(text("cleanupLogFiles1"));
  cleanupLogFiles();

  resettingOldSchedules();
  configureScheduledItems();

  jobState().setJobInHand(false);
  jobState().setContinuousPass(false);
  context_.writeUserHomePath(context_.consoleUserPath());
  writeSchedulerState(SchedulerState::kIdle);
  jobState().executorPath = KVLocalizedPath(text("SchedulerExecuterPath"));

  updateTimer_.start(5000, true);
  stopTransferTimer_.start(10000, true);
  showProgressTimer_.start(5000, true);
  trace(text("End of awakeFromNib  "));

  jobState().useTunnel(true);
  context_.noteConsoleUser();
  releaseRequiredDictionaryForBackup();
  mIsSystemInIdleState = false;

  mIdleTimer = std::make_unique<RHSystemIdleTimer>(60.0);
  mIdleTimer->setDelegate({[this](RHSystemIdleTimer*) { timerBeginsIdling(); }, {},
                           [this](RHSystemIdleTimer*) { timerFinishedIdling(); }});

  clearSchedulerBackupStatus();
  cleanExecutables();
  removeLeftoverPrivateKeyCopies();
  launcher_->sleepWake().start(system_.powerManagement ? system_.powerManagement() : std::make_unique<platform::PowerManagement>());
  initLDB();

  const QString sizeHelper = VPSizeCalculator::filemanagerPath();
  launcher_->sizes().start(sizeHelper);
  mBackgroundSizeCalculator =
      std::make_unique<VPSizeCalculator>(system_.sizeResponder->calculatorDelegate());
  mBackgroundSizeCalculator->setIsBackground(true);
  mBackgroundSizeCalculator->setLaunchPath(sizeHelper);
  mBackugroundSizeCalculationUser = QString::fromLatin1("");
  mPreviousSizeCalculatedTime = QDateTime();

  reStartSizeCalacualtion();
  deleteProcessFilesForAllAccounts();
}

// ---- ticks ----

void VudizuvDaemonController::guarded(const QString& lmodeLine, const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    trace(QStringLiteral("Exception: ") + QString::fromLocal8Bit(e.what()));
    if (jobState().isTransferring()) flushPendingRecords();
    if (!lmodeLine.isEmpty()) trace(lmodeLine);
    endProcess(0);
  } catch (...) {
    if (jobState().isTransferring()) flushPendingRecords();
    if (!lmodeLine.isEmpty()) trace(lmodeLine);
    endProcess(0);
  }
}

void VudizuvDaemonController::endProcess(int status) {
  updateTimer_.stop();
  stopTransferTimer_.stop();
  showProgressTimer_.stop();
  system_.exit(status);
}

void VudizuvDaemonController::checkForUpdate() {
  guarded(text("[LMode]: Statement 1"), [this] {
    if (isVudizuvApplication()) initializeCDP();
    checkKillForUninstall();
    readReferenceFile();
  });
}

void VudizuvDaemonController::checkForStopTransfer() {
  guarded(text("[LMode]: Statement 3"), [this] {
    const std::optional<QString> state =
        SchedulerState::read(context_.pathForApplicationFile(daemonfile::SchedulerState));
    if (state == SchedulerState::kStop) {
      if ((mEngineOne && mEngineOne->isRunning()) || (mEngineTwo && mEngineTwo->isRunning())) {
        cancelBackupProcess(QString());
      } else {
        trace(text("Close Progress window.1"));
        closeBackupProgressWindow();
        clearSchedulerBackupStatus();
        deleteProcessFileList();
        postScheduleSettings();
        sendNotificationReports(text(" The scheduled backup has been canceled."));
        jobState().setTransferring(false);
        jobState().setJobInHand(false);
        writeSchedulerState(SchedulerState::kIdle);
        trace(text("Retry count set to zero called from check for stop transfer function"));
        resetRetryCounts();
        logoutStr();
      }
    } else if (state == QLatin1String("5")) {
      mLogOnce = true;
      stopBackupDueToCutoff();
      writeSchedulerState(SchedulerState::kIdle);
      jobState().setJobInHand(false);
    }
    backupSetDidChange();
  });
}

void VudizuvDaemonController::checkForApplicationSupportFolders() {
  for (const int id : {daemonfile::ApplicationRootFolderPath, daemonfile::ApplicationUserFolderPath,
                       daemonfile::SessionLogsFolderPath, daemonfile::LogsFolderPath})
    platform::makeDirectories(context_.pathForApplicationFile(id));
}

void VudizuvDaemonController::checkForShowProgress() {
  guarded(text("[LMode]: Statement 2"), [this] {
    checkForApplicationSupportFolders();

    const QString progressPath = context_.pathForApplicationFile(daemonfile::SchedulerProgress);
    if (QString::fromUtf8(platform::readWholeFile(progressPath)) == QLatin1String("1")) {
      showProgress(QString());
      QFile::remove(progressPath);
    }

    const QString preferencesPath = context_.pathForApplicationFile(daemonfile::DeamonPreferencePath);
    if (QFileInfo::exists(preferencesPath)) {
      const QString state = SchedulerState::read(context_.pathForApplicationFile(daemonfile::SchedulerState))
                                .value_or(SchedulerState::kIdle);
      const QVariantMap preferences = settings::DaemonPreferences::read();
      const QString key = QStringLiteral("ShowProgressForScheduledJob");
      if (preferences.contains(key)) {
        if (preferences.value(key).toBool()) {
          if (state != SchedulerState::kIdle && jobState().isTransferring() && !isProgressWindowVisible())
            showProgress(QString());
        } else {
          closeBackupProgressWindow();
        }
      }
    }

    updateLogoutState();
  });
}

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

  const QVariantMap entry = entryFor(read(path), user);
  if (!entry.value(kLogoutState).toBool() && entry.value(kLoginState).toBool()) {
    const bool written = updateEntry(path, user, [&](QVariantMap& e) {
      e.insert(kLogoutState, false);
      e.insert(kLoginState, false);
      if (e.value(kBackupProgressState).toBool()) {
        e.insert(kSession, context_.sessionFile());
        e.insert(kVudizuvUser, context_.shownAccountName());
      }
      return true;
    });
    if (!written) return;
    if (jobState().isTransferring()) flushPendingRecords();
    trace(text("[LMode]: Statement 9"));
    endProcess(0);
  } else if (entry.value(kLogoutState).toBool() && !entry.value(kLoginState).toBool() &&
             entry.value(kBackupProgressState).toBool()) {
    trace(text("checkForShowProgress: Backup in progress and user logged out"));
    trace(text("[LMode]: Statement 8"));
    closeBackupProgressWindow();
  }
}

void VudizuvDaemonController::timerBeginsIdling() {
  mIsSystemInIdleState = true;
  if (!context_.accountName().isEmpty() && jobState().isTransferring()) bandwidthThrottingValueWriteToFile();
}

void VudizuvDaemonController::timerFinishedIdling() {
  mIsSystemInIdleState = false;
  if (!context_.accountName().isEmpty() && jobState().isTransferring()) bandwidthThrottingValueWriteToFile();
}

void VudizuvDaemonController::handleCancelBackupCommand() {
  guarded(text("[LMode]: Statement 10"), [this] { cancelBackupProcess(text("CancelBackup")); });
}

void VudizuvDaemonController::handleShowProgressCommand() {
  guarded(text("[LMode]: Statement 11"), [this] { showProgress(text("ShowProgress")); });
}

void VudizuvDaemonController::writeSchedulerState(const QString& value) { status_->writeSchedulerState(value); }

// ---- status files ----

bool VudizuvDaemonController::setSchedulerBackupStatus() { return status_->setBackupStatus(); }

bool VudizuvDaemonController::clearSchedulerBackupStatus() { return status_->clearBackupStatus(); }

// ---- background size requests ----

bool VudizuvDaemonController::writeSizeFlag(const QString& value) {
  const QString path = KVLocalizedPath(QStringLiteral("BackupsetSizeFlagPath"));
  for (int attempt = 0; attempt < kSizeFlagAttempts; ++attempt) {
    if (attempt > 0) platform::Clock::sleepMicroseconds(1000000);
    if (platform::writeFileAtomically(path, value.toUtf8())) return true;
  }
  return false;
}

void VudizuvDaemonController::stopBackgroundSizeCalculation() {
  if (!mBackgroundSizeCalculator || !mBackgroundSizeCalculator->isCalculatingSize()) return;
  const qint64 helper = mBackgroundSizeCalculator->processIdentifier();
  mBackgroundSizeCalculator->setShouldStopSizeCalculation(true);
  killFileManagerWithProcessID(helper);
}

void VudizuvDaemonController::backupSetDidChange() {
  const QString flag =
      QString::fromUtf8(platform::readWholeFile(KVLocalizedPath(QStringLiteral("BackupsetSizeFlagPath"))));
  const QString user = flag.trimmed();
  if (user.isEmpty()) {
    stopBackgroundSizeCalculation();
    return;
  }
  if (user.endsWith(kProgressSuffix)) {
    unscheduleSizeCalculation();
    return;
  }
  const QString sizeTemplate = KVLocalizedPath(QStringLiteral("BackupsetSizePath"));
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
  qint64 minutes = kSizeRequestMinutes;
  if (mPreviousSizeCalculatedTime.isValid())
    minutes = mPreviousSizeCalculatedTime.secsTo(platform::Clock::now()) / 60;
  mPreviousSizeCalculatedTime = QDateTime();
  if (minutes < kSizeRequestMinutes) return;

  stopBackgroundSizeCalculation();
  writeSizeFlag(user + kProgressSuffix);
  mBackugroundSizeCalculationUser = user;
  system_.sizeResponder->setUserName(user);
  if (mBackgroundSizeCalculator) mBackgroundSizeCalculator->calculateSizeForFilePaths(unsized);
  mPreviousSizeCalculatedTime = platform::Clock::now();
}

void VudizuvDaemonController::unscheduleSizeCalculation() { writeSizeFlag(QStringLiteral(" ")); }

void VudizuvDaemonController::reStartSizeCalacualtion() {
  const QString flag =
      QString::fromUtf8(platform::readWholeFile(KVLocalizedPath(QStringLiteral("BackupsetSizeFlagPath"))));
  if (flag.endsWith(kProgressSuffix)) writeSizeFlag(flag.chopped(kProgressSuffix.size()));
}

// ---- application files ----

QString VudizuvDaemonController::applicationName() { return ::applicationName(); }

bool VudizuvDaemonController::isVudizuvApplication() { return ::isVudizuvApplication(); }

bool VudizuvDaemonController::isApplicationRunning(const QString& name) {
  return !platform::getAllProcessIDsWithName(name).isEmpty();
}

// ---- clean-up ----

void VudizuvDaemonController::killFileManagerWithProcessID(qint64 pid) {
  if (pid < 1) return;
  // Only the size helper one of this daemon's calculators runs right now.
  const bool ours = launcher_->sizes().helperProcess() == pid ||
                    (mBackgroundSizeCalculator && mBackgroundSizeCalculator->processIdentifier() == pid);
  if (ours) platform::system::killProcess(pid);
}

void VudizuvDaemonController::killFileManagers() {
  killFileManagerWithProcessID(launcher_->sizes().helperProcess());
}

void VudizuvDaemonController::cleanExecutables() { launcher_->tunnel().stop(); }

void VudizuvDaemonController::killPreviousDerivudSchRsyncExcutables() {
  settings::CancelFile::stopRSyncOperation();
  launcher_->tunnel().stop();
}

void VudizuvDaemonController::cleanupLogFiles() { status_->cleanupLogFiles(); }

QString VudizuvDaemonController::quotaFilePath() { return quota_->path(); }

QVariantMap VudizuvDaemonController::getQuotaDetails() { return quota_->details(); }

void VudizuvDaemonController::updateQuotaDetails(const QVariantMap& details) { quota_->update(details); }

// ---- operations of later parts ----

// ---- the scheduler's and the launcher's forwards ----

void VudizuvDaemonController::stopSizeProgram() { launcher_->sizes().stopSizeProgram(); }

// ---- the parts' operations as the start-up, the ticks and tests call them ----

// The 5-second tick sets continuous backup up (first brand only).
void VudizuvDaemonController::initializeCDP() {
  if (!cdp_)
    cdp_ = std::make_unique<ContinuousBackup>(
        ContinuousBackup::Parts{context_, state_, *launcher_, *mBackupRun, accountService(), *status_, *quota_, *this});
  cdp_->initializeCDP();
}

void VudizuvDaemonController::initLDB() {
  databases_->start();
  ldb_ = databases_->database();
}

void VudizuvDaemonController::flushPendingRecords() { databases_->flushPendingRecords(); }

QString VudizuvDaemonController::ldbWindowsPathWithString(const QString& path, bool forBackup) {
  return databases_->recordKey(path, forBackup);
}

// ---- the launcher's forwards ----

void VudizuvDaemonController::startProcessForUser(const ScheduledJob& job) { launcher_->startProcessForUser(job); }

void VudizuvDaemonController::startBackupProcessAfterDelay(const ScheduledJob& job) {
  launcher_->startBackupProcessAfterDelay(job);
}

void VudizuvDaemonController::ExecuteBackup(const QString&, const ScheduledJob& job) { launcher_->executeBackup(job); }

QString VudizuvDaemonController::destinationFor(const QString& account) { return launcher_->destinationFor(account); }

void VudizuvDaemonController::readCutOff(ScheduledJob& job) { launcher_->readCutOff(job); }

void VudizuvDaemonController::remoteListingRoot(const QByteArray& reply) { launcher_->remoteListingRoot(reply); }

void VudizuvDaemonController::launchStunnel() { launcher_->launchStunnel(); }

void VudizuvDaemonController::showProgress(const QString&) { launcher_->showProgress(); }

void VudizuvDaemonController::hideShowProgress() { launcher_->hideShowProgress(); }

QString VudizuvDaemonController::pauseResume(const QString& title) { return launcher_->pauseResume(title); }

bool VudizuvDaemonController::isPause() const { return launcher_->isPause(); }

void VudizuvDaemonController::startRSyncOperation() { settings::CancelFile::startRSyncOperation(); }

void VudizuvDaemonController::stopRSyncOperation() { settings::CancelFile::stopRSyncOperation(); }

void VudizuvDaemonController::bandwidthThrottingValueWriteToFile() { launcher_->bandwidthThrottingValueWriteToFile(); }

void VudizuvDaemonController::updateBandwidthThrottleInfo() { launcher_->updateBandwidthThrottleInfo(); }

std::optional<runs::RunThrottle::Controls> VudizuvDaemonController::throttleControls() const {
  return launcher_->throttleControls();
}

void VudizuvDaemonController::stopBackupDueToCutoff() { launcher_->stopBackupDueToCutoff(jobState().isScheduled()); }


// ---- the run's, the key copy's and the progress window's forwards ----

void VudizuvDaemonController::handOffBackupSet(const QStringList& paths) { system_.handOff(paths); }

void VudizuvDaemonController::resetRetryCounts() { mBackupRun->resetRetries(); }

bool VudizuvDaemonController::anyRetryCount() const { return mBackupRun->anyRetries(); }

void VudizuvDaemonController::cancelBackupProcess(const QString& sender) { mBackupRun->cancel(sender); }

bool VudizuvDaemonController::isQuotaExceededforUser(const QString& user) { return mBackupRun->quotaExceededFor(user); }

void VudizuvDaemonController::deleteProcessFileList() { mBackupRun->removeRunFiles(); }

void VudizuvDaemonController::deleteProcessFilesForAllAccounts() {
  engines::removeRunFoldersOfAllAccounts(context_.pathForApplicationFile(daemonfile::ApplicationRootFolderPath));
}

void VudizuvDaemonController::logoutStr() { mBackupRun->writeLogoutLine(); }

void VudizuvDaemonController::initializeRequiredDictionaryForBackup() { launcher_->initializeRunCollections(); }

void VudizuvDaemonController::releaseRequiredDictionaryForBackup() { launcher_->releaseRunCollections(); }

QString VudizuvDaemonController::pvtKeySessionFileForUser(const QString& account) {
  return launcher_->keyCopy().pathFor(account);
}


void VudizuvDaemonController::removeLeftoverPrivateKeyCopies() { launcher_->keyCopy().removeLeftovers(); }

DaemonProgressWindow* VudizuvDaemonController::progressWindow() const { return launcher_->progressWindow().window(); }

void VudizuvDaemonController::prepareProgressWindow() { launcher_->progressWindow().prepare(jobState().run); }

void VudizuvDaemonController::showProgressWindow(const QString& title) { launcher_->progressWindow().show(title); }

void VudizuvDaemonController::closeBackupProgressWindow() { launcher_->progressWindow().close(); }

bool VudizuvDaemonController::isProgressWindowVisible() const { return launcher_->progressWindow().isVisible(); }

bool VudizuvDaemonController::isBandwidthThrottleTimerActive() const { return launcher_->isThrottleRefreshActive(); }

// ---- the scheduler (daemon/schedule/Scheduler.h) ----

QString VudizuvDaemonController::schedulesArchivePath() { return scheduler_->schedulesArchivePath(); }
void VudizuvDaemonController::resettingOldSchedules() { scheduler_->resettingOldSchedules(); }
void VudizuvDaemonController::configureScheduledItems() { scheduler_->configureScheduledItems(); }
void VudizuvDaemonController::checkKillForUninstall() { scheduler_->checkKillForUninstall(); }
void VudizuvDaemonController::readReferenceFile() { scheduler_->readReferenceFile(); }
void VudizuvDaemonController::postScheduleSettings() { scheduler_->postScheduleSettings(jobState().job.backupSetFile); }
bool VudizuvDaemonController::makeScriptCall(const QString& loginName) { return scheduler_->makeScriptCall(loginName, jobState().job); }
// The preferences' automatic-sync box of the account, as the database upkeep reads it.
bool VudizuvDaemonController::isAutosyncEnabledForUser(const QString& accountName) {
  return ldb_ && ldb_->isAutosyncEnabledForUser(accountName);
}
void VudizuvDaemonController::setTAVBandwidthFileForUser(const QString& loginName) {
  const auto [first, second] = schedule::Scheduler::bandwidthFileOptions(loginName);
  jobState().bandwidthFiles = {first, second};
}
std::optional<VudizuvScheduleItem> VudizuvDaemonController::nextScheduledItem() { return scheduler_->nextScheduledItem(); }
bool VudizuvDaemonController::isDefaultKeySetForUser(const QString& account) {
  return daemonaccounts::isDefaultKeySet(context_, account);
}
void VudizuvDaemonController::uploadSessionLog(const QString& message) { scheduler_->uploadSessionLog(message, jobState().job); }

// ---- the reporter's forwards ----

JobReport& VudizuvDaemonController::jobReport() { return jobState().report; }

void VudizuvDaemonController::sendNotificationReports(const QString& message) {
  reporter_->report(message);
}

QVariantMap VudizuvDaemonController::notificationInfoForMessage(const QString& message) {
  return reporter_->notificationInfoForMessage(message, jobState().job.item ? jobState().job.item->vudizuvUserName()
                                                                             : QString());
}

void VudizuvDaemonController::showDesktopNotification(const QVariantMap& info) {
  reporter_->showDesktopNotification(info);
}

void VudizuvDaemonController::checkForSystemShutdown() { reporter_->shutdownCheck(); }

void VudizuvDaemonController::backedUpFile(const QString& path) { reporter_->backedUpFile(path); }

void VudizuvDaemonController::writeQuotaExcededDetailsToLogSendnotification() { reporter_->noteQuota(false); }

void VudizuvDaemonController::writeHardLimitDetailsToLogSendnotification() { reporter_->noteQuota(true); }

void VudizuvDaemonController::writeBackupFailureCountToFile(const VudizuvScheduleItem& item, const QString& message) {
  reporter_->writeBackupFailureCountToFile(item, message);
}

void VudizuvDaemonController::checkBackupFailurNotification(const VudizuvScheduleItem& item) {
  reporter_->checkBackupFailurNotification(item);
}
