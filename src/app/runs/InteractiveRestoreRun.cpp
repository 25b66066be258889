/*
 * Takes a restore from the chosen items and folder to the list of files that the engines fetch.
 * onRestoreButton checks the selection and the folder, and executeRestore then marks the run as
 * running, prepares the engines, shows the window and starts the list writer in run_. The writer
 * reports back through listStarting, stoppedByCancel, stoppedByMaintenance and nothingFound, which
 * do their window work on the main thread and wait for it. The log and record paths are built from
 * account_, so it has to be set before them. While restoreStaging_ is set, files are written there
 * and log lines are reworded to name the chosen folder.
 */
#include "app/runs/InteractiveRestoreRun.h"

#include "app/runs/InteractiveRunFiles.h"
#include "app/runs/RestoreDestination.h"
#include "app/runs/RestorePlacement.h"
#include "app/session/AccountFiles.h"
#include "app/session/ApplicationFileTable.h"
#include "common/logs/KVLogger.h"
#include "common/run/AccountValues.h"
#include "common/settings/DaemonPreferences.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/DistributedNotifications.h"
#include "platform/FileSystem.h"
#include "platform/MainThread.h"

#include <utility>

namespace runs {

namespace {

constexpr int kRestoreOperation = 2;

}  // namespace

void InteractiveRestoreRun::Controller::trace(const QString& line) { KVLogger::logInteractiveTrace(line); }

InteractiveRestoreRun::InteractiveRestoreRun(Controller& controller, SearchPanel& searchPanel,
                                             VudizuvProcessLibController* engineController)
    : controller_(controller), searchPanel_(searchPanel), run_(*this, engineController) {}

InteractiveRestoreRun::~InteractiveRestoreRun() {
  run_.setCancelled(true);  // a writer still going stops at its next file
  run_.setRestoreRunning(false);
  // The writer uses this object's members and methods, so the wait has to end before they are
  // destroyed.
  run_.waitForListWriter();
}

// ---- The Restore button ------------------------------------------------------------------------

void InteractiveRestoreRun::onRestoreButton(bool fromSearchPanel) {
  if (controller_.isJobsInProgress()) return;
  isRestoreFromSearchPanel_ = fromSearchPanel;
  // A restore from the search panel has put its paths into restoreSelectedFiles_ already; asking
  // the tree here would replace them with the ticked items.
  if (!fromSearchPanel) restoreSelectedFiles_ = controller_.fetchItemsSelectedForRestore();
  controller_.killPreviousDerivudIntRsyncExecutables();
  controller_.cleanupLogFiles();
  controller_.startRSyncOperation();
  if (!controller_.saveRestoreSet(restoreSelectedFiles_.isEmpty())) return;

  const QString folder = chooseRestoreFolder(controller_.mainWindow());
  if (folder.isEmpty()) {
    // An empty folder means none was chosen. The search panel was taken off the screen before the
    // restore began, so it is brought back for another try.
    if (isRestoreFromSearchPanel_) searchPanel_.orderFrontSearchPanelForWindow(controller_.mainWindow(), QString());
    return;
  }
  if (!isWritableRestoreFolder(folder)) {
    // executeRestore is not reached on this path, so the account and the session file it would set
    // up are set up here. Both log lines need them.
    account_ = controller_.account();
    startSessionFile();
    sessionLine(QStringLiteral("Successfully logged on to '%1' account").arg(account_.accountName));
    sessionLine(kNoWritePermission);
    showPermissionDeniedSheet(controller_.mainWindow());
    return;
  }
  restoreFilePath_ = folder;
  executeRestore();
}

// Borrows restoreSelectedFiles_ for the search panel's paths and puts the earlier selection back
// afterwards. That can be done as soon as onRestoreButton returns, because the started run holds
// its own copies: the items for the report and the paths given to the list writer.
void InteractiveRestoreRun::executeRestorezForSearchedItems(const QStringList& paths) {
  searchPanel_.orderOutPrefsPanel();
  const QStringList kept = restoreSelectedFiles_;
  restoreSelectedFiles_ = paths;
  onRestoreButton(true);
  restoreSelectedFiles_.clear();
  if (!kept.isEmpty()) restoreSelectedFiles_ = kept;
}

// Names a new log file for each call, in the account's session log folder. If that folder has no
// path, sessionFilePath_ becomes empty, and sessionLine then writes to the general log only.
QString InteractiveRestoreRun::startSessionFile() {
  const QString folder = appfile::pathForApplicationFile(appfile::SessionLogsFolderPath, account_.accountName);
  if (folder.isEmpty()) return sessionFilePath_ = QString();
  platform::makeDirectories(folder);
  sessionFilePath_ = folder + u'/' + KVLogger::constructSessionFileNameForOperation(kRestoreOperation);
  return sessionFilePath_;
}

QString InteractiveRestoreRun::sessionRecordFolder() const {
  return appfile::pathForApplicationFile(appfile::RootUserFolder, account_.accountName) +
         QStringLiteral("/SessionUpload/Int");
}

// Turns a path in the staging folder into the path the person will find. With staging folder
// /r/tmp and chosen folder /r/, the line "/r/tmp/docs/a.txt" becomes "/r/docs/a.txt". Trailing
// slashes are cut so that none is doubled; a chosen folder "/" becomes empty and still gives
// "/docs/a.txt". A mention of the staging folder with no slash after it stays as it is.
QString InteractiveRestoreRun::inChosenFolder(const QString& line) const {
  if (restoreStaging_.isEmpty() || !line.contains(restoreStaging_)) return line;
  QString chosen = restoreFilePath_;
  while (chosen.endsWith(u'/')) chosen.chop(1);
  QString named = line;
  return named.replace(restoreStaging_ + u'/', chosen + u'/');
}

void InteractiveRestoreRun::sessionLine(const QString& text) {
  const QString line = inChosenFolder(text);
  KVLogger::logDerivudSession(line);
  if (!sessionFilePath_.isEmpty()) KVLogger::writeSessionLog(line, sessionFilePath_);
}

void InteractiveRestoreRun::operationMessage(const QString& line) {
  controller_.appendOperationMessage(inChosenFolder(line));
}

// Without a staging folder the file is already in its final place and is logged at once. With one
// it still has to be moved, so its lines are kept in restoredFiles_ and not yet reported as
// restored.
void InteractiveRestoreRun::restoredFile(const QString& path, const QString& line, const QString& message) {
  if (restoreStaging_.isEmpty())
    writeRestoredFile({path, line, message});
  else
    restoredFiles_.append({path, line, message});
}

void InteractiveRestoreRun::writeRestoredFile(const RunEnding::RestoredFile& file) {
  operationMessage(file.message);
  sessionLine(file.line);
}

// ---- Preparation -------------------------------------------------------------------------------

void InteractiveRestoreRun::executeRestore() {
  if (controller_.isJobsInProgress()) return;
  controller_.prepareProgressWindowForRestore();
  // Stops left from the last run are cleared, and the run is put at rest: not running, with its
  // list done. If the second check below returns, nothing is left marked as under way.
  run_.clearStops();
  run_.setRestoreRunning(false);
  run_.setFilesEnumerationDone(true);
  controller_.startRSyncOperation();
  platform::postDistributedNotification(QStringLiteral("ShowRestoreProgress"));
  // Asked again because the run is not yet marked as running while the panel is prepared and the
  // notification is posted.
  if (controller_.isJobsInProgress()) return;

  account_ = controller_.account();
  controller_.deleteProcessFileList();
  startSessionFile();
  run_.setRestoreRunning(true);
  controller_.enablePreferencesSnapshotItemChanged();
  if (restoreSelectedFiles_.isEmpty()) {
    // Nothing to restore: the run does not stay marked as running.
    run_.setRestoreRunning(false);
    return;
  }
  loadRestoreDefaults();
  // The engines are set up before the window shows: the run's end starts with the window and
  // takes the connection from them.
  const bool tunnel = !account_.tav && settings::DaemonPreferences::useSSLTunnel();
  // tunnel is false for a tav account whatever the preference says. The same value goes to the
  // engines and decides below whether the tunnel is launched, so the two agree.
  prepareEngines(account_, tunnel);
  showRestoreProgressWindow();
  snapshots_ = controller_.reConstructFilesForSnapshot(restoreSelectedFiles_);
  // A file restored from a snapshot is reported by its path as chosen, in the snapshot.
  run_.progress().misSnapshotFolder = snapshots_.hadSnapshotPath;
  run_.progress().mSnapshotFilePathsArray = snapshots_.snapshotPaths;
  if (tunnel) controller_.launchStunnel();
  // Comes last, since the writer's callbacks use the account, the session file, the snapshot lists
  // and the window set up above. It gets the rebuilt paths, not the ones the person chose.
  writeRestoreObjectsToFile(snapshots_.paths);
}

void InteractiveRestoreRun::loadRestoreDefaults() {
  controller_.resetProgressPanelForRestore();
  run_.resetTotals();
}

void InteractiveRestoreRun::showRestoreProgressWindow() {
  run::EngineErrors::Settings errors;
  errors.tav = account_.tav;
  errors.executorPath = account_.executerPath;
  errors.accountName = account_.accountName;
  // The error settings belong to this run before the controller starts the run's end, so an error
  // is judged by the current account.
  run_.startRun(errors);
  controller_.showRestoreProgressWindow();
}

void InteractiveRestoreRun::prepareEngines(const Account& account, bool tunnel) {
  // executeRestore passes account_ itself, which makes this an assignment to itself; with any
  // other account, this is what the later log lines and paths go by.
  account_ = account;
  run::RestoreRun::Setup s;
  s.paths = interactiveRunPaths(account.accountName);
  s.password = account.password;
  s.values = run::accountCommandValues(account, s.paths, tunnel);
  // Staging folders that an ended program left (this folder's among them) go first.
  RestorePlacement::sweepLeftovers([](const QString& line) {
    KVLogger::logInteractiveTrace(line);
    KVLogger::logDerivudSession(line);
  });
  // The tool writes into a staging folder inside the chosen one; nothing already in the chosen
  // folder is touched before the person has been asked about it.
  restoreStaging_ = RestorePlacement::makeStaging(restoreFilePath_);
  // Entries kept from an earlier run belong to that run's staging folder and must not be reported
  // with this one.
  restoredFiles_.clear();
  // If no staging folder could be made, the tool writes straight into the chosen folder, and
  // restoredFile then logs each file as it comes.
  s.values.restoreInto = restoreStaging_.isEmpty() ? restoreFilePath_ : restoreStaging_;
  s.values.fromSearchWindow = isRestoreFromSearchPanel_;
  run::RestoreEnumerator::Account& a = s.account;
  a.tool = account.executerPath;
  a.user = account.user;
  a.server = account.server;
  a.password = account.password;
  a.tav = account.tav;
  a.defaultKey = account.defaultKey;
  a.tunnelPort = account.tunnelPort;
  a.directPort = account.directPort;
  a.proxyArgument = account.proxyArgument;
  // True only for a tav account with a key of its own. A tav account on the default key, or any
  // other account, has no key file written.
  s.writesPrivateKey = account.tav && !account.defaultKey;
  s.privateKey = account.privateKey;
  run_.prepare(s);
}

// ---- The list writer ---------------------------------------------------------------------------

void InteractiveRestoreRun::writeRestoreObjectsToFile(const QStringList& selection) {
  run_.writeRestoreObjectsToFile(selection, snapshots_.numberedPaths);
}

// Shows snapshot items as the person chose them. numberedPaths and snapshotPaths run in parallel:
// a path found at index 2 of the first is shown as entry 2 of the second. A path that is not
// found, or whose index is past the end of the second list, is shown unchanged.
void InteractiveRestoreRun::logRestoreSet(const QStringList& selection) {
  QStringList shown = selection;
  if (snapshots_.hadSnapshotPath)
    for (QString& path : shown) {
      const qsizetype at = snapshots_.numberedPaths.indexOf(path);
      if (at >= 0 && at < snapshots_.snapshotPaths.size()) path = snapshots_.snapshotPaths.at(at);
    }
  sessionLine(QStringLiteral("Contents of the Restore set: ") + shown.join(QStringLiteral("; ")) + u'\n');
}

void InteractiveRestoreRun::listStarting(const QStringList& selection) {
  trace(QStringLiteral("Start of writeBackupsetObjectsToFile"));
  sessionLine(QStringLiteral("Successfully logged on to '%1' account").arg(account_.accountName));
  const QString recordFolder = sessionRecordFolder();
  // The wait lets the lambda use recordFolder by reference, and the record has its folder before
  // the list goes on.
  platform::runOnMainThreadAndWait([&] { controller_.setSessionRecordPath(recordFolder); });
  logRestoreSet(selection);
}

// Ends a cancelled run in one of three ways: a running engine is stopped and its end finishes the
// run, an engine that has already ended is looked at again through restoreListWritten, and with
// none started the end is made without an engine. If the cancel flag is already cleared, the run
// has been ended elsewhere and nothing more is done.
void InteractiveRestoreRun::stoppedByCancel() {
  platform::runOnMainThreadAndWait([this] {
    controller_.closeBackupProgressWindow();
    trace(QStringLiteral("Set to retry counts zero called from write restore set objects to file function"));
    controller_.resetRetries();
    if (run_.hasRunningEngine()) {
      run_.stopEnginesForRestore();  // their ends end the run
      return;
    }
    // Decided here, on the main thread where the cancel is made: the cancel's end is still to
    // come until the run's end has ended the run (which clears the flag). With no engine's tool
    // started (the cancel came while a folder was listed), no engine end will come: the run ends
    // from here, as every cancelled run ends (its counts, its closing line, its staging folder
    // gone, then the message). An engine that ended earlier waits for the list: it goes on now.
    if (!run_.errors().mIsBackupCancel) return;
    if (run_.anyEngineStarted())
      controller_.restoreListWritten();
    else
      controller_.listEndedWithoutEngine();
  });
}

void InteractiveRestoreRun::stoppedByMaintenance() {
  platform::runOnMainThreadAndWait([this] {
    controller_.closeBackupProgressWindow();
    trace(QStringLiteral("Unable to continue  restore operation"));
    controller_.resetRetries();
    // Only an engine's end would clear the running mark later, so with no engine running it is
    // cleared here; otherwise the next restore would find this one still marked.
    if (run_.hasRunningEngine())
      run_.stopEnginesForRestore();
    else
      run_.setRestoreRunning(false);
  });
  sessionLine(QStringLiteral("Account under maintenance"));
  // Shown last, because this wait lasts until the alert call returns. The engines are told to stop
  // and the log is written before that.
  platform::runOnMainThreadAndWait([this] { alert(QStringLiteral("Your account is under maintenance. Try later.")); });
}

// Refused items come before a failed listing: with 3 refused and a failed listing, the text speaks
// of the 3 items. Only when neither happened does it say that no files were found.
QString InteractiveRestoreRun::nothingRestoredText(int refused, bool enumerationFailed) {
  if (refused > 0)
    return QStringLiteral("Nothing was restored: %1 item(s) of the selection could not be restored. The session log "
                          "names each and says why.")
        .arg(refused);
  if (enumerationFailed)
    return QStringLiteral("Nothing was restored: the files of the selection could not be listed from the server.");
  return QStringLiteral("Nothing was restored: no files were found in the selection.");
}

// Closes a run whose list came out empty, so no engine end is awaited. The staging path is emptied
// as its folder is discarded, so that nothing later takes the folder for one in use.
void InteractiveRestoreRun::nothingFound(bool enumerationFailed) {
  trace(QStringLiteral("Closing Window 011"));
  platform::runOnMainThreadAndWait([&] {
    controller_.closeBackupProgressWindow();
    // The person hears what happened, as the session log tells it.
    const int refused = int(run_.listResult().refused.size());
    const QString told = nothingRestoredText(refused, enumerationFailed);
    sessionLine(told);
    // A restore from the search panel gets no alert; its outcome is in the session log only.
    if (!isRestoreFromSearchPanel_) alert(told);
    controller_.logFileTransferCounts();
    // An empty selection folder counts as a completed restore: no failures, a listing that worked
    // and nothing refused. One refused item is enough for the other ending.
    if (run_.errors().mFailureCount == 0 && !enumerationFailed && refused == 0) {
      sessionLine(QStringLiteral("Restore completed"));
    } else {
      // The two logs get texts that differ by a space, so sessionLine, which writes one text to
      // both, is not used.
      KVLogger::logDerivudSession(QStringLiteral("Restore could not be completed"));
      if (!sessionFilePath_.isEmpty())
        KVLogger::writeSessionLog(QStringLiteral("Restore  could not be completed"), sessionFilePath_);
    }
    controller_.logoutStr();
    // Nothing was restored: the staging folder goes, empty.
    RestorePlacement::discard(std::exchange(restoreStaging_, QString()));
    controller_.deleteProcessFileList();
    run_.setRestoreRunning(false);
    controller_.resetRetries();
    trace(QStringLiteral("Set to retry counts zero called from write restore set objects to file1 function"));
  });
}

// ---- The run's questions -----------------------------------------------------------------------

void InteractiveRestoreRun::setFilesEnumerationDone() {
  run::EngineErrors& e = run_.errors();
  // Both reasons for stopping are copied before the list is marked done, so that whoever acts on
  // the mark already sees whether the run was cancelled or met maintenance.
  run_.setCancelled(e.mIsBackupCancel);
  run_.setUnderMaintenance(e.mAccountUnderMaintenanceErrFlag);
  run_.setFilesEnumerationDone(true);
}

void InteractiveRestoreRun::alert(const QString& text) {
  platform::AlertRequest request;
  request.title = localizedString(QStringLiteral("ApplicationName"));
  request.text = localizedString(text);
  request.buttons = {localizedString(QStringLiteral("OK"))};
  platform::runAlert(request);
}

void InteractiveRestoreRun::removeKeyFile(const QString& path) { accountfiles::deletePvtKeySessionFile(path); }

// Only resets the retries and clears the running mark; it neither stops an engine nor closes the
// window.
void InteractiveRestoreRun::accountEnded() {
  controller_.resetRetries();
  run_.setRestoreRunning(false);
}

}  // namespace runs
