#include "app/runs/InteractiveRuns.h"

#include "app/runs/ReportsAccount.h"

#include "app/remote/search/SearchWindow.h"
#include "app/runs/InteractiveRestore.h"
#include "app/runs/InteractiveRunFiles.h"
#include "app/runs/InteractiveRunNeighbours.h"
#include "app/runs/ReportsAccount.h"
#include "app/runs/RunAccount.h"
#include "app/runs/RunProgressWindow.h"
#include "app/runs/ThrottleControlsView.h"
#include "app/runs/VersionHistory.h"
#include "app/session/AccountFiles.h"
#include "app/session/ApplicationFileTable.h"
#include "app/session/RunsWindow.h"
#include "app/session/Session.h"
#include "app/views/MainWindow.h"
#include "common/desktop/RHSystemIdleTimer.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/logs/KVLogger.h"
#include "common/network/OnlineLogController.h"
#include "common/network/ProxyController.h"
#include "common/settings/MultipleMacState.h"
#include "common/settings/PauseFiles.h"
#include "common/settings/PreferenceKeys.h"
#include "common/settings/StatusFiles.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"
#include "widgets/RoundedBox.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace runs {

namespace pk = settings::prefkeys;

InteractiveRuns::InteractiveRuns(session::Session& session, std::unique_ptr<session::RunsWindow> window,
                                 std::shared_ptr<platform::IdleTimeSource> idleTime)
    : session_(session),
      window_(std::move(window)),
      backupNow_(std::make_unique<BackupNow>(*this, throttle_)),
      neighbours_(std::make_unique<InteractiveRunNeighbours>(*this, session, *window_)),
      search_(session),
      restore_(std::make_unique<InteractiveRestore>(session, *window_, *this, *neighbours_, search_)) {
  idleTimer_ = idleTime ? std::make_unique<RHSystemIdleTimer>(kIdleInterval, std::move(idleTime))
                        : std::make_unique<RHSystemIdleTimer>(kIdleInterval);
  RHSystemIdleTimerDelegate delegate;
  delegate.timerBeginsIdling = [this](RHSystemIdleTimer*) { timerBeginsIdling(); };
  delegate.timerFinishedIdling = [this](RHSystemIdleTimer*) { timerFinishedIdling(); };
  idleTimer_->setDelegate(std::move(delegate));
  connect(&throttleTimer_, &platform::ClockTimer::timeout, this, [this] { updateBandwidthThrottleInfo(); });
  waitPoll_.setInterval(kWaitPollMs);
  connect(&waitPoll_, &QTimer::timeout, this, [this] { startWaitingRun(); });
}

InteractiveRuns::~InteractiveRuns() {
  idleTimer_->invalidate();
  restore_.reset();
  run_.reset();  // its list writer ends first; it may still ask the ending
  setEnding(nullptr);
  ending_.reset();
  // The views point at this object's throttle: they go with it when the panel outlives it.
  delete progress_.data();
  delete throttleControls_.data();
}

// ---- Views ------------------------------------------------------------------------------------

QWidget* InteractiveRuns::progressPanel() const {
  MainWindow* window = session_.mainWindow();
  return window ? window->progressPanel() : nullptr;
}

RunProgressWindow* InteractiveRuns::progressWindow() {
  if (progress_) return progress_;
  ProgressPanel* panel = session_.mainWindow() ? session_.mainWindow()->progressPanel() : nullptr;
  if (!panel) return nullptr;
  QWidget* box = panel->box();
  QLayout* layout = box->layout() ? box->layout() : new QVBoxLayout(box);
  progress_ = new RunProgressWindow(box);
  progress_->setThrottle(&throttle_);
  connect(progress_, &RunProgressWindow::cancelClicked, this, [this] { cancelBackupProcess(); });
  layout->addWidget(progress_);
  throttleControls_ = new ThrottleControlsView(throttle_, box);
  throttleControls_->setControlsShown(false);  // shown when a backup starts
  throttleControls_->setAutopauseNoteShown(false);
  layout->addWidget(throttleControls_);
  backupNow_->setWindow({panel, progress_, throttleControls_});
  return progress_;
}

ThrottleControlsView* InteractiveRuns::throttleControls() {
  progressWindow();
  return throttleControls_;
}

// ---- Commands ---------------------------------------------------------------------------------

void InteractiveRuns::executeBackup(bool withSender) {
  progressWindow();
  if (startAfterPreviousEnd(StartKind::Backup, [this, withSender] { executeBackup(withSender); })) return;
  throttle_.setAccount(session_.account().currentVudizuvUserName());
  if (backupNow_->executeBackup(withSender) == BackupNow::Start::WaitsForScheduledJob)
    waitForScheduledJob([this, withSender] { executeBackup(withSender); });
}

void InteractiveRuns::executeBackupOfDroppedItems(const QStringList& paths) {
  // The end of the run before forgets the items of its own drop: these are marked only as their
  // run starts.
  if (startAfterPreviousEnd(StartKind::Backup, [this, paths] { executeBackupOfDroppedItems(paths); })) return;
  backupNow_->record().isRowDragged = true;
  backupNow_->record().draggedFilePaths = paths;
  executeBackup(true);
}

void InteractiveRuns::loadBackupDefaults() {
  progressWindow();
  backupNow_->loadBackupDefaults();
  if (!window_->didUserLogin()) throttleTimer_.stop();
}

bool InteractiveRuns::isBackupRunning() { return run_ && run_->isBackupRunning(); }

bool InteractiveRuns::isRestoreRunning() { return restore_->run().isRestoreRunning(); }

void InteractiveRuns::backupSetTotalChanged(quint64 total) {
  if (total == 0 || !isBackupRunning() || isRestoreRunning()) return;
  // The run counts against the set's total as it started; a folder measured meanwhile may only
  // raise it (one never measured before), never pull the figures back.
  run::RunProgress& progress = run_->progress();
  progress.mTotalSize = std::max(progress.mTotalSize, total);
}

void InteractiveRuns::loadRestoreDefaults() {
  progressWindow();
  restore_->run().loadRestoreDefaults();
}

void InteractiveRuns::cancelBackupProcess() {
  // The Cancel of a start that waits: the start goes; the run before it was cancelled already.
  if (waiting_) {
    dropWaitingStart(QStringLiteral("canceled"));
    return;
  }
  // A run whose Cancel was taken is ending: a second Cancel (the window's, the status menu's)
  // changes nothing, whichever run the first one stopped.
  if ((ending_ && ending_->isCancelTaken()) || restore_->ending().isCancelTaken()) return;
  if (isRestoreRunning())
    restore_->ending().cancelBackupProcess();
  else if (ending_)
    ending_->cancelBackupProcess();
  else
    search_.cancelSyncOperation();  // before the first backup only a Sync can be running
}

// ---- Restore and version history --------------------------------------------------------------

void InteractiveRuns::onRestoreButton() {
  progressWindow();
  if (startAfterPreviousEnd(StartKind::Restore, [this] { onRestoreButton(); })) return;
  restore_->run().onRestoreButton();
}

void InteractiveRuns::showVersionHistory() { restore_->versionHistory().showVersionHistory(); }

void InteractiveRuns::connectRemoteSide(RemoteFileTree* tree, SearchController* searchWindow, SyncOperation* sync) {
  restore_->setRemoteTree(tree);
  search_.connect(searchWindow, sync);
}

InteractiveRestoreRun* InteractiveRuns::restoreRun() { return &restore_->run(); }

VersionHistoryController* InteractiveRuns::versionHistory() { return &restore_->versionHistory(); }

namespace {

// The search window's restore of its ticked rows and its version history, while the runs live.
class RestoreSearchCommands : public remotesearch::RestoreActions {
 public:
  explicit RestoreSearchCommands(InteractiveRuns* runs) : runs_(runs) {}
  void executeRestorezForSearchedItems(const QStringList& paths) override {
    if (!runs_) return;
    runs_->progressWindow();
    if (runs_->startAfterPreviousEnd(InteractiveRuns::StartKind::Restore, [runs = runs_, paths] {
          if (runs) runs->restoreRun()->executeRestorezForSearchedItems(paths);
        }))
      return;
    runs_->restoreRun()->executeRestorezForSearchedItems(paths);
  }
  void versionHistory(const QString& path, QObject*, bool isSearchWindow) override {
    if (runs_) runs_->versionHistory()->versionHistory(path, isSearchWindow);
  }

 private:
  QPointer<InteractiveRuns> runs_;
};

}  // namespace

std::unique_ptr<remotesearch::RestoreActions> InteractiveRuns::restoreSearchCommands() {
  return std::make_unique<RestoreSearchCommands>(this);
}

void InteractiveRuns::clearEncryptionFailures() {
  if (run_) run_->errors().mISEncFailedCount = 0;
}

void InteractiveRuns::deleteProcessFilesForAllAccounts(const QString& userName) {
  RunReports::deleteProcessFilesForAllAccounts(userName);
  RunReports::moveEncDetailsForUser(userName);
}

RunSheets::Actions& InteractiveRuns::sheetActions() { return *neighbours_; }

bool InteractiveRuns::hasOwnTransfer() {
  return restore_->hasRunningEngine() ||
         (run_ && (run_->engines().engine(1).isRunning() || run_->engines().engine(2).isRunning()));
}

// ---- Pause, idle and throttle -------------------------------------------------------------------

void InteractiveRuns::pauseResume() {
  if (RunProgressWindow* window = progressWindow()) window->pauseButton()->click();
}

void InteractiveRuns::timerBeginsIdling() {
  throttle_.setBackupRunning(isBackupRunning());
  throttle_.timerBeginsIdling();
}

void InteractiveRuns::timerFinishedIdling() {
  throttle_.setBackupRunning(isBackupRunning());
  throttle_.timerFinishedIdling();
}

void InteractiveRuns::updateBandwidthThrottleInfo() {
  throttle_.setBackupRunning(isBackupRunning());
  const std::optional<RunThrottle::Controls> controls = throttle_.updateBandwidthThrottleInfo();
  if (!controls) return;
  if (ThrottleControlsView* view = throttleControls()) {
    RunThrottle::Controls shown = *controls;
    // The note changes only during a backup.
    if (!isBackupRunning()) shown.autopauseNoteShown = !view->autopauseNote()->isHidden();
    view->show(shown);
  }
}

void InteractiveRuns::didThumbnailOperationFinished(ThumbnailController* controller) {
  // Sent from the thumbnails' worker: the controller is released on the main thread, and only
  // while it is still this run's.
  QPointer<InteractiveRuns> self(this);
  platform::runOnMainThread([self, controller] {
    if (self && self->thumbnails_.get() == controller) self->thumbnails_.reset();
  });
}

// ---- BackupNow::Host ----------------------------------------------------------------------------

const SessionAccount& InteractiveRuns::account() { return session_.account(); }
bool InteractiveRuns::isJobsInProgress() { return session_.isJobsInProgress(); }
QWidget* InteractiveRuns::mainWindow() { return session_.mainWindow(); }
QStringList InteractiveRuns::selectedFilePaths() { return session_.services().backupSet->selectedFilePaths(); }
bool InteractiveRuns::saveBackupSet() { return session_.services().backupSet->saveBackupSetAnswer(); }
void InteractiveRuns::saveBackupSetForSizeCalculationDuringBackup() {
  session_.services().backupSet->saveBackupSetForSizeCalculationDuringBackup();
}
quint64 InteractiveRuns::totalBackupSize() { return session_.services().backupSet->totalBackupSize(); }
void InteractiveRuns::createFolderForMultiplePCBackup(const QString& name, bool appendMac) {
  session::MultipleMac& multipleMac = *session_.services().multipleMac;
  multipleMac.createFolderForMultiplePCBackupQuietly(name, appendMac);
  // A storage-service account backs up into its machine folder from its first run: the folder
  // is recorded before the run reads it, so a Backup Now made before the sign-in's root listing
  // has settled it goes there too, not to the account's root.
  const QString user = session_.account().currentVudizuvUserName();
  const QString folder = multipleMac.multiplePCFolderName();
  if (session_.account().isTAVUser() && !folder.isEmpty() &&
      settings::MultipleMacState::multipleMacFolderNameFromFile(user).value_or(QString()).isEmpty())
    settings::prefkeys::setMultipleMacBackupPreference(user, true, folder);
}
void InteractiveRuns::setMultipleMacBackupFlag() { session_.services().multipleMac->setMultipleMacBackupFlag(); }
void InteractiveRuns::updateToolbar() { session_.services().multipleMac->updateToolbar(); }
void InteractiveRuns::setLDBDetail(const QVariant& value, const QString& key) {
  session_.services().localDatabase->setLDBDetail(value, key);
}

void InteractiveRuns::deleteProcessFileList() {
  // What this program's last run left; the daemon's lists and the pause and throttle files the
  // other programs' runs read share the folder and stay.
  RunReports::deleteProcessFileList(session_.account().currentTransferLogin());
}

void InteractiveRuns::killPreviousDerivudIntRsyncExecutables() { window_->killPreviousDerivudIntRsyncExecutables(); }
void InteractiveRuns::cleanupLogFiles() { session_.cleanupLogFiles(); }
void InteractiveRuns::launchStunnel() { window_->launchStunnel(); }
bool InteractiveRuns::isDefaultKeySet() { return session_.services().loginWindow->isDefaultKeySet(); }
void InteractiveRuns::upgradeAccount() { session_.services().loginWindow->upgradeAccount(); }

void InteractiveRuns::startThumbnails(const QString& folder, const QVariantMap& details) {
  thumbnails_ = std::make_unique<ThumbnailController>(folder, details);
  thumbnails_->setDelegate(this);
}

InteractiveBackupRun::Account InteractiveRuns::runAccount() const {
  const SessionAccount& session = session_.account();
  const BackupRunRecord& record = backupNow_->record();
  InteractiveBackupRun::Account a;
  static_cast<RunAccount&>(a) = signedInRunAccount(session_);
  a.tunnel = record.isSSL;
  a.multipleMac = record.isMultipleMacBackup;
  a.multipleMacFolder = record.folderNameForMultiplePCBackup;
  a.checksQuota = isVudizuvApplication() && !session.isBusinessUser();
  a.freeQuotaMB = record.totalAvailableQuota;
  a.usedQuotaMB = std::max(0.0, double(record.usedQuotaSize));
  if (a.tav) {
    // The storage-service tool reads the limit from the throttle file and its copy (the pause
    // writes "-1" into both).
    const settings::PauseFiles files(a.accountName);
    a.bandwidthArguments = {QStringLiteral("--bw-file=") + files.throttlePath(),
                            QStringLiteral("--bw-file=") + files.throttleCopyPath()};
  }
  platform::UserDefaults& defaults = platform::UserDefaults::standard();
  a.exclusions = pk::accountDictionary(defaults, a.accountName);
  const QVariant hidden = defaults.value(pk::kEnableExcludeHiddenFiles);
  a.excludeHiddenFiles = hidden.isValid() ? hidden.toBool() : true;
  a.schedulesArchive = session_.pathForApplicationFile(appfile::SchedulerSettingsFile);
  a.loggedInUsersList = session_.pathForApplicationFile(appfile::LoggedInUserNamesListPath);
  return a;
}

RunReports::Account InteractiveRuns::reportAccount() const {
  // The session's account, with the machine folder this run backed up to (not the one chosen since).
  RunReports::Account a = reportsAccountFor(session_);
  const BackupRunRecord& record = backupNow_->record();
  a.multipleMacFolder.reset();
  if (record.isMultipleMacBackup) a.multipleMacFolder = record.folderNameForMultiplePCBackup;
  return a;
}

RunEnding::Start InteractiveRuns::runStart(const QStringList& paths) const {
  const SessionAccount& session = session_.account();
  const BackupRunRecord& record = backupNow_->record();
  RunEnding::Start start;
  start.userName = session.currentVudizuvUserName();
  start.sessionFile = record.sessionFilePath;
  start.paths = interactiveRunPaths(session.currentTransferLogin());
  start.tav = session.isTAVUser();
  start.tunnel = record.isSSL;
  start.report.backupItems = paths;
  start.report.destinationPath = record.destinationPath;
  start.report.start = QDateTime::currentDateTime();
  return start;
}

void InteractiveRuns::writeBackupsetObjectsToFile(const QStringList& paths) {
  if (!run_) {
    run_ = std::make_unique<InteractiveBackupRun>(*this, *session_.services().localDatabase);
    ending_ = std::make_unique<RunEnding>(*run_, session_.services(), *neighbours_, search_);
    setEnding(ending_.get());
  }
  run_->prepare(interactiveRunPaths(session_.account().currentTransferLogin()), runAccount());
  // The progress counts against the set's size as Backup Now found it.
  run_->progress().mTotalSize = backupNow_->record().totalSize;
  ending_->reports().account() = reportAccount();
  ending_->startRun(runStart(paths));
  // The run's online session record: its per-file lines go to a file in this folder, uploaded
  // with the run's report.
  OnlineLogController::sharedOnlineLogController().setSessionPath(
      session_.pathForApplicationFile(appfile::RootUserFolder) + QStringLiteral("/SessionUpload/Int"));
  run_->writeBackupsetObjectsToFile(paths);
  throttle_.setBackupRunning(true);
  // A running backup takes the snapshot item away from the preferences window.
  neighbours_->snapshotItemChanged();
}

// ---- InteractiveBackupRun::Controller ---------------------------------------------------------

bool InteractiveRuns::isCancelled() {
  const BackupRunRecord& r = backupNow_->record();
  return RunEndingHooks::isCancelled() || r.isBackupCancel || r.accountUnderMaintenance;
}

void InteractiveRuns::hideProgressPanel() {
  throttleTimer_.stop();
  throttle_.setBackupRunning(false);
  // The window says what the waiting start waits for until that start shows its own run.
  if (waiting_) {
    closedDuringWait_ = true;
    return;
  }
  if (QWidget* panel = progressPanel()) panel->hide();
}

void InteractiveRuns::endPauseOfRun() {
  // A pause holds until the person resumes or the run it holds ends; the tray and the window
  // offer Resume for as long as the pause file says so. The daemon's job of the account under way
  // reads the same files: a pause then is the person's on that job, and its end ends it.
  const bool daemonJob = settings::ApplicationStatus::isDaemonJobFor(session_.account().currentVudizuvUserName());
  if (throttle_.endPauseForEndedRun(daemonJob) && progress_) progress_->showPaused(false);
}

void InteractiveRuns::showCancelTaken(bool restore) {
  // A start waiting for this end owns the window: its note stays.
  if (waiting_) return;
  RoundedBox::setGlobalTitle(localizedString(restore ? QStringLiteral("Restore is being canceled...")
                                                     : QStringLiteral("Backup is being canceled...")));
  if (progress_) progress_->showCanceling(localizedString(kCancelingNote));
}

void InteractiveRuns::showProgress(const run::RunProgress::Display& display) {
  // The figures of a run whose end a start waits for are no longer shown: the window is the
  // waiting start's.
  if (waiting_) return;
  if (progress_) progress_->showProgress(display);
}

// ---- A start while the previous run ends --------------------------------------------------------

RunEnding* InteractiveRuns::endingUnderWay() {
  if (ending_ && ending_->isEnding()) return ending_.get();
  if (restore_->ending().isEnding()) return &restore_->ending();
  return nullptr;
}

bool InteractiveRuns::startAfterPreviousEnd(StartKind kind, std::function<void()> start) {
  if (waiting_) {
    KVLogger::logInteractiveTrace(QStringLiteral("A start was pressed while another one waits: nothing more waits"));
    return true;
  }
  RunEnding* previous = endingUnderWay();
  const bool sameSecond = !previous && startsInTheSecondOfTheRunBefore(kind);
  if (!previous && !sameSecond) return false;
  waiting_ = WaitingStart{kind, std::move(start)};
  closedDuringWait_ = false;
  const bool restoreBefore = previous ? previous == &restore_->ending() : kind == StartKind::Restore;
  const QString before = restoreBefore ? QStringLiteral("restore") : QStringLiteral("backup");
  const QString note =
      (sameSecond                ? QStringLiteral("Waiting a moment: the previous %1 started less than a second ago...")
       : previous->isCancelled() ? QStringLiteral("Waiting for the canceled %1 to end...")
                                 : QStringLiteral("Waiting for the previous %1 to end..."))
          .arg(before);
  const QString what = kind == StartKind::Backup ? QStringLiteral("Backup Now") : QStringLiteral("Restore");
  KVLogger::logInteractiveTrace(
      sameSecond ? QStringLiteral("%1 waits for the second after the start of the %2 before it").arg(what, before)
                 : QStringLiteral("%1 waits for the end of the %2 before it").arg(what, before));
  RoundedBox::setGlobalTitle(localizedString(kind == StartKind::Backup
                                                 ? QStringLiteral("Backup is waiting to start...")
                                                 : QStringLiteral("Restore is waiting to start...")));
  if (RunProgressWindow* window = progressWindow()) {
    window->showWaiting(localizedString(note));
    window->pauseButton()->hide();
  }
  if (MainWindow* main = session_.mainWindow()) {
    ProgressPanel* panel = main->progressPanel();
    panel->show();
    panel->raise();
    panel->activateWindow();
  }
  waitPoll_.start();
  return true;
}

void InteractiveRuns::waitForScheduledJob(std::function<void()> start) {
  waiting_ = WaitingStart{StartKind::Backup, std::move(start)};
  waiting_->forScheduledJob = true;
  closedDuringWait_ = false;
  KVLogger::logInteractiveTrace(QStringLiteral("Backup Now waits for the end of the scheduled backup it stopped"));
  RoundedBox::setGlobalTitle(localizedString(QStringLiteral("Backup is waiting to start...")));
  if (RunProgressWindow* window = progressWindow()) {
    window->showWaiting(localizedString(QStringLiteral("Waiting for the canceled scheduled backup to end...")));
    window->pauseButton()->hide();
  }
  if (MainWindow* main = session_.mainWindow()) {
    ProgressPanel* panel = main->progressPanel();
    panel->show();
    panel->raise();
    panel->activateWindow();
  }
  waitPoll_.start();
}

InteractiveRuns::WaitingStart InteractiveRuns::endWait() {
  waitPoll_.stop();
  WaitingStart waited = std::move(*waiting_);
  waiting_.reset();
  waited.windowClosed = std::exchange(closedDuringWait_, false);
  if (progress_) progress_->showPreparing();
  return waited;
}

void InteractiveRuns::hideWaitWindow(bool closedMeanwhile) {
  if (!closedMeanwhile && (isBackupRunning() || isRestoreRunning())) return;
  if (QWidget* panel = progressPanel()) panel->hide();
}

void InteractiveRuns::dropWaitingStart(const QString& why) {
  if (!waiting_) return;
  hideWaitWindow(endWait().windowClosed);
  KVLogger::logInteractiveTrace(
      QStringLiteral("The start that waited for the end of the run before it was %1").arg(why));
}

namespace {

// What keeps a start that waited from starting, for the person.
QString operationUnderWay(session::Session& session, bool backupRunning, bool restoreRunning) {
  if (backupRunning) return QStringLiteral("a backup");
  if (restoreRunning) return QStringLiteral("a restore");
  session::Remote* remote = session.services().remote.get();
  if (remote && remote->isSyncRunning()) return QStringLiteral("Sync");
  if (remote && remote->isSearchRunning()) return QStringLiteral("a search");
  if (remote && remote->isSnapshotOperationRunning()) return QStringLiteral("a change of the snapshot setting");
  return QStringLiteral("another operation");
}

}  // namespace

bool InteractiveRuns::startsInTheSecondOfTheRunBefore(StartKind kind) {
  // A pinned clock (a test's) does not move on its own: waiting for it would never end.
  if (platform::Clock::isFixed()) return false;
  const bool backup = kind == StartKind::Backup;
  const QString before = backup ? backupNow_->record().sessionFilePath : restore_->run().sessionFilePath();
  // A start refused before its run wrote anything used no name.
  if (before.isEmpty() || !QFileInfo::exists(before)) return false;
  const QString now = KVLogger::constructSessionFileNameForOperation(backup ? 1 : 2);
  return QFileInfo(before).fileName() == now;
}

bool InteractiveRuns::questionWaitsForMessage(StartKind kind) {
  if (kind != StartKind::Restore) return false;
  return (ending_ && ending_->isMessageOpen()) || restore_->ending().isMessageOpen();
}

void InteractiveRuns::startWaitingRun() {
  if (!waiting_ || endingUnderWay() || startsInTheSecondOfTheRunBefore(waiting_->kind) ||
      questionWaitsForMessage(waiting_->kind) || (waiting_->forScheduledJob && backupNow_->isScheduledJobUnderWay()))
    return;
  const WaitingStart waited = endWait();
  const QString what = waited.kind == StartKind::Backup ? QStringLiteral("backup") : QStringLiteral("restore");
  // Signing out or quitting meanwhile: the start goes with the session (the log-out's cancel
  // drops it before; this is the last look).
  if (session_.isDisconnect()) {
    KVLogger::logInteractiveTrace(QStringLiteral("The waiting %1 does not start: the session has ended").arg(what));
    hideWaitWindow(true);
    return;
  }
  if (session_.isJobsInProgress()) {
    const QString other = operationUnderWay(session_, isBackupRunning(), isRestoreRunning());
    hideWaitWindow(waited.windowClosed);
    const QString text =
        QStringLiteral("The %1 did not start: %2 is under way. Start it again once it is over.").arg(what, other);
    KVLogger::logInteractiveTrace(text);
    platform::AlertRequest notice;
    notice.style = platform::AlertRequest::Style::Informational;
    notice.title = localizedString(QStringLiteral("ApplicationName"));
    notice.text = localizedString(text);
    notice.buttons = {localizedString(QStringLiteral("OK"))};
    notice.sheet = true;
    notice.window = session_.mainWindow();
    platform::runAlert(notice);
    return;
  }
  KVLogger::logInteractiveTrace(QStringLiteral("The end of the run before is over: the waiting %1 starts").arg(what));
  // A restore asks for its folder first and shows its window once it starts; a backup shows its
  // window at once in the same place.
  if (waited.kind == StartKind::Restore) hideWaitWindow(true);
  waited.start();
  // The start was refused (it said why): the window that showed the wait goes.
  hideWaitWindow(false);
}

bool InteractiveRuns::followPause() {
  if (throttle_.account().isEmpty()) return throttle_.isPause();
  const bool paused = settings::PauseFiles(throttle_.account()).isPaused();
  if (paused != throttle_.isPause()) {
    throttle_.followPause(paused);
    if (progress_) progress_->showPaused(paused);
  }
  return paused;
}

void InteractiveRuns::operationMessage(const QString& line) {
  OnlineLogController::sharedOnlineLogController().appendOperationMessage(line);
}

void InteractiveRuns::stopRunClock() {
  if (run_) run_->stopElapsedClock();
}

void InteractiveRuns::backedUpFile(const QString& path) {
  if (thumbnails_) thumbnails_->checkAndConstructSourceFiles(path);
}

}  // namespace runs
