/*
 * Answers the restore run's calls from the session, the windows, the remote tree and the progress
 * panel. The run prepares its engines first and then asks for its progress window, and showing
 * that window starts ending_ with values read back from run_. Engine ends and the end of the file
 * list both go on to ending_, whose figures and record lines come back out through hooks_. The
 * tree, the main window and the parts of the panel can each be null, and the step that needs one
 * is then left out while the restore goes on.
 */
#include "app/runs/InteractiveRestore.h"

#include "app/remote/tree/RemoteFileTree.h"
#include "app/runs/BackupNow.h"
#include "app/runs/InteractiveRunFiles.h"
#include "app/runs/InteractiveRuns.h"
#include "app/runs/RunAccount.h"
#include "app/runs/RunProgressWindow.h"
#include "app/runs/ThrottleControlsView.h"
#include "app/session/AccountFiles.h"
#include "app/session/ApplicationFileTable.h"
#include "app/session/RunsWindow.h"
#include "app/session/Session.h"
#include "app/views/MainWindow.h"
#include "app/views/ProgressWindowPosition.h"
#include "common/KVUtility.h"
#include "common/network/OnlineLogController.h"
#include "common/network/ProxyController.h"
#include "common/settings/DaemonPreferences.h"
#include "common/settings/MultipleMacState.h"
#include "common/settings/StatusFiles.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "widgets/RoundedBox.h"

#include <QFile>
#include <QPushButton>
#include <QSlider>

namespace runs {

namespace {

const QString kRestoreInProgress = QStringLiteral("Restore is in progress...");
// The progress window of a backup, with its throttle controls, is this tall; a restore's is
// shorter by the controls.
constexpr int kBackupWindowHeight = BackupNow::kProgressWindowTallHeight + BackupNow::kProgressWindowGrowth;

}  // namespace

void InteractiveRestore::Hooks::showProgress(const run::RunProgress::Display& display) { runs_.showProgress(display); }

void InteractiveRestore::Hooks::operationMessage(const QString& line) {
  OnlineLogController::sharedOnlineLogController().appendOperationMessage(line);
}

InteractiveRestore::InteractiveRestore(session::Session& session, session::RunsWindow& window, InteractiveRuns& runs,
                                       RunEnding::Neighbours& neighbours, RunEndingSearch& search)
    : session_(session),
      window_(window),
      runs_(runs),
      neighbours_(neighbours),
      hooks_(runs),
      run_(*this, search),
      ending_(run_, session.services(), neighbours, search),
      versionHistory_(*this, *this, run_, search) {
  // hooks_ is declared before run_ and ending_, so it is built first and can be given the ending
  // only here, once all members exist.
  hooks_.setEnding(&ending_);
}

InteractiveRestore::~InteractiveRestore() {
  // Cut first, so that a hook called while the run is being stopped no longer reaches the ending.
  hooks_.setEnding(nullptr);
  // The list writer stops at its next entry; the engines stop with the pair.
  run_.setBackupCancel(true);
  // The list writer calls back into this object, so it has to be over before any member goes.
  // Members are destroyed in reverse order: ending_ is gone before run_, whose own destructor
  // would wait too late for that.
  run_.waitForListWriter();
}

void InteractiveRestore::setRemoteTree(RemoteFileTree* tree) { tree_ = tree; }

// ---- InteractiveRestoreRun::Controller --------------------------------------------------------

bool InteractiveRestore::isJobsInProgress() { return session_.isJobsInProgress(); }

InteractiveRestoreRun::Account InteractiveRestore::account() { return signedInRunAccount(session_); }

QWidget* InteractiveRestore::mainWindow() { return session_.mainWindow(); }

void InteractiveRestore::killPreviousDerivudIntRsyncExecutables() { window_.killPreviousDerivudIntRsyncExecutables(); }

void InteractiveRestore::cleanupLogFiles() { session_.cleanupLogFiles(); }

void InteractiveRestore::startRSyncOperation() { settings::CancelFile::startRSyncOperation(); }

// Returns false to make onRestoreButton give up before a folder is asked for. The saved set of an
// earlier restore is removed in both cases, so an empty selection does not leave the old one
// behind.
bool InteractiveRestore::saveRestoreSet(bool selectionEmpty) {
  QFile::remove(accountfiles::restoreSetPath(session_.account().currentVudizuvUserName()));
  if (!selectionEmpty) return true;
  platform::AlertRequest request;
  request.title = localizedString(QStringLiteral("ApplicationName"));
  request.text = localizedString(QStringLiteral("Select the file(s)/folder(s) for restore."));
  request.buttons = {localizedString(QStringLiteral("OK"))};
  request.sheet = true;
  request.window = mainWindow();
  platform::runAlert(request);
  return false;
}

// Has the tree gather its ticked items, then the children of a snapshot folder, and reads the
// result from the tree's own list. The tree is held by a QPointer, which turns null when the tree
// is destroyed, so it is tested again before that list is read. Without a tree the selection is
// empty, and saveRestoreSet then tells the person to select something.
QStringList InteractiveRestore::fetchItemsSelectedForRestore() {
  if (!tree_) return {};
  tree_->fetchItemsSelectedForRestore();
  tree_->fetchChildNodesOfSnapshotFolder();
  return tree_ ? tree_->restoreSelectedFiles() : QStringList();
}

remoterequests::RestorePaths InteractiveRestore::reConstructFilesForSnapshot(const QStringList& paths) {
  return remoterequests::reConstructFilesForSnapshot(paths, session_.account());
}

void InteractiveRestore::prepareProgressWindowForRestore() {
  // A restore has no pause: one left from a backup ends and the button goes. One the person made
  // on the daemon's job under way holds: that job's tools read the same files.
  if (RunProgressWindow* progress = runs_.progressWindow()) {
    progress->endPauseForNewRun(
        settings::ApplicationStatus::isDaemonJobFor(session_.account().currentVudizuvUserName()));
    progress->pauseButton()->hide();
  }
  MainWindow* main = session_.mainWindow();
  // With no panel the rest is skipped, the throttle controls included; the pause button has been
  // dealt with by then.
  QWidget* window = main ? main->progressPanel() : nullptr;
  if (!window) return;
  progresswindow::setProgressWindowPosition(window, session_.account().currentVudizuvUserName(),
                                            isVudizuvApplication());
  ThrottleControlsView* controls = runs_.throttleControls();
  if (!controls) return;
  // Nor a throttle: the window loses the controls' room.
  if (controls->slider()->isVisible() || window->height() == kBackupWindowHeight) {
    // Qt calls the slider invisible while its window is hidden, so the height is tested too. A
    // hidden window of kProgressWindowTallHeight plus kProgressWindowGrowth comes down to
    // kProgressWindowTallHeight; at that height, with the slider hidden, a second restore does not
    // shrink it again.
    window->resize(window->width(), window->height() - BackupNow::kProgressWindowGrowth);
    window->update();
  }
  controls->setControlsShown(false);
  controls->setAutopauseNoteShown(false);
  controls->slider()->setEnabled(false);
}

// Clears what the last run left on the panel: 0%, no elapsed time, no file line and no most recent
// backup. The throttle is shown at 100 and disabled, as a restore takes no setting from it.
void InteractiveRestore::resetProgressPanelForRestore() {
  if (RunProgressWindow* progress = runs_.progressWindow()) {
    run::RunProgress::Display start;
    start.percentText = QStringLiteral("0%");
    start.statusText = localizedString(QStringLiteral(" Calculating ..."));
    start.estimateText = QString();
    start.elapsedText = KVUtility::timeDisplayFormatHour(0, 0, 0);
    start.fileLine = QString();
    start.transferMode = QStringLiteral(" ");
    progress->showProgress(start);
    progress->displayLogMostRecentBackup(QString());
  }
  if (ThrottleControlsView* controls = runs_.throttleControls()) {
    RunThrottle::Controls shown;
    shown.enabled = false;
    shown.value = 100;
    controls->show(shown);
    controls->setControlsEnabled(false);
  }
}

// Relies on executeRestore having chosen the session file and set up the engines. The tunnel
// setting is read back from the engines and the staging path from the run, so calling this earlier
// would start the ending with the values of the run before.
void InteractiveRestore::showRestoreProgressWindow() {
  // The run's end starts with the window: its retries and once-flags are the new run's.
  const InteractiveRestoreRun::Account a = account();
  RunEnding::Start start;
  start.restore = true;
  start.userName = a.accountName;
  start.sessionFile = run_.sessionFilePath();
  start.paths = interactiveRunPaths(a.accountName);
  start.tav = a.tav;
  start.tunnel = run_.engines().settings().values.tunnel;
  start.restoreFromSearchPanel = run_.isRestoreFromSearchPanel();
  // Copied here because executeRestorezForSearchedItems puts the earlier selection back as soon as
  // the restore has been started.
  start.report.restoreItems = run_.restoreSelectedFiles();
  start.report.restoreFolder = run_.restoreFilePath();
  start.restoreStaging = run_.restoreStagingPath();
  start.report.start = QDateTime::currentDateTime();
  ending_.startRun(start);
  ending_.reports().account() = runs_.reportAccount();

  RoundedBox::setGlobalTitle(localizedString(kRestoreInProgress));
  if (RunProgressWindow* progress = runs_.progressWindow()) progress->showPreparing();
  MainWindow* main = session_.mainWindow();
  if (QWidget* window = main ? main->progressPanel() : nullptr) {
    window->show();
    window->raise();
    window->activateWindow();
  }
}

void InteractiveRestore::launchStunnel() { window_.launchStunnel(); }

void InteractiveRestore::enablePreferencesSnapshotItemChanged() { neighbours_.snapshotItemChanged(); }

void InteractiveRestore::deleteProcessFileList() { runs_.deleteProcessFileList(); }

void InteractiveRestore::setSessionRecordPath(const QString& folder) {
  // Each restore starts a record file of its own in the folder (an earlier operation's file may
  // be named still).
  OnlineLogController& record = OnlineLogController::sharedOnlineLogController();
  record.setOperationSessionFile(QString());
  record.setSessionPath(folder);
}

// Lines from the run and lines from its end, which come through Hooks::operationMessage, go into
// the same record.
void InteractiveRestore::appendOperationMessage(const QString& line) {
  OnlineLogController::sharedOnlineLogController().appendOperationMessage(line);
}

void InteractiveRestore::restoreListWritten() {
  // The total goes in first, because listWriterFinished may end the run at once and the ending
  // should know the full count by then.
  ending_.setTotalFileCount(run_.totalFileCount());
  // An engine that ended just before the list was marked done found nothing to do then and waits
  // for the list: its end is looked at again now, as a backup's is.
  ending_.finish().listWriterFinished();
}

QString InteractiveRestore::pvtKeySessionFileForUser() { return session_.pvtKeySessionFileForUser(); }

// ---- VersionHistoryController::Controller -----------------------------------------------------

QString InteractiveRestore::selectedRemotePath() {
  // No tree and no selected row both give an empty path.
  SimpleTreeNode* node = tree_ ? tree_->selectedNode() : nullptr;
  return node ? node->nodePath() : QString();
}

bool InteractiveRestore::isDefaultKeySet() { return session_.services().loginWindow->isDefaultKeySet(); }

bool InteractiveRestore::startAfterPreviousEnd(std::function<void()> start) {
  // Queued as a restore, the same kind that a drop on the outlines uses. True means the start was
  // kept for later, so the caller has to return without starting.
  return runs_.startAfterPreviousEnd(InteractiveRuns::StartKind::Restore, std::move(start));
}

bool InteractiveRestore::isMultiplePCEnabled() {
  return settings::MultipleMacState::isMultipleMacEnabled(session_.account().currentVudizuvUserName());
}

}  // namespace runs
