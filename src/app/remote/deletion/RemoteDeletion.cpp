/*
 * Carries out single, multiple, Sync and Empty Trash deletions along two routes. For a
 * storage-service account deleteTAVFiles writes the paths to a list and starts one tool run, which
 * judgeTavRun judges; for other accounts the paths become requests for classic_, whose end arrives
 * in onClassicEnd. A run that succeeds on either route ends with applyDeletedItems, which passes
 * on the items collected in the host's buffer. Flags carry the state between the steps and decide
 * the log, the way a cancel takes and whether the search window returns. startSessionLog must have
 * set sessionFilePath_ before results are logged.
 */
#include "app/remote/deletion/RemoteDeletion.h"

#include "app/remote/deletion/DeletionSheets.h"
#include "app/remote/deletion/PutBack.h"
#include "app/remote/deletion/TavDeletion.h"
#include "app/remote/machines/MultipleMacBackup.h"
#include "app/remote/tree/QuotaRules.h"
#include "app/remote/tree/RemoteRequests.h"
#include "app/session/AccountFiles.h"
#include "app/session/ApplicationFileTable.h"
#include "app/session/SessionAccount.h"
#include "common/KVUtility.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/logs/KVLogger.h"
#include "common/network/OnlineLogController.h"
#include "common/remote/DeletionRequests.h"
#include "common/settings/QuotaDetails.h"
#include "common/settings/StatusFiles.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/MainThread.h"

#include <QLocale>
#include <QTimer>

namespace {

const QString kUnableToDelete = QStringLiteral("Unable to delete the selected file(s)/folder(s).");
const QString kMaintenanceAlert = QStringLiteral("Your account is under maintenance. Try later.");

// The progress label: the item under the account's root name, as the user knows it.
QString progressLabel(remote::DeletionHost& host, const QString& path) {
  const SessionAccount& account = host.account();
  QString shown = path;
  // An empty login is skipped, because QString::replace with an empty search text would insert the
  // user name between the characters.
  if (!account.currentTransferLogin().isEmpty())
    shown.replace(account.currentTransferLogin(), account.currentVudizuvUserName());
  shown = MultipleMacBackup::removeMachineNameInFilePath(shown);
  if (isVudizuvApplication()) return QStringLiteral("My Vudizuv %1").arg(shown);
  // The two forms differ by one space: for "/Docs/a.txt" this name gives "My Derivud /Docs/a.txt",
  // the others "My Derivud/Docs/a.txt".
  if (localizedString(QStringLiteral("ApplicationName")) == QLatin1String("Darudor oru Var"))
    return QStringLiteral("My Derivud %1").arg(shown);
  return QStringLiteral("My Derivud%1").arg(shown);
}

QString recordStartTime() {
  return QLocale::c().toString(platform::Clock::now(), QStringLiteral("MM/dd/yyyy hh:mm:ss AP"));
}

}  // namespace

// classic_ works on the host's own deleted-items buffer, the same one judgeTavRun fills, so
// applyDeletedItems serves both routes. putBack may be null; onCancelDeletion tests it.
RemoteDeletion::RemoteDeletion(remote::DeletionHost& host, PutBack* putBack, QObject* parent)
    : QObject(parent),
      host_(host),
      putBack_(putBack),
      classic_(host.deletedItems(), [this](const ClassicDeletion::Outcome& o) { onClassicEnd(o); }) {}

RemoteDeletion::~RemoteDeletion() = default;

// Uses nothing but its arguments and returns the path instead of storing it, so a caller must
// assign the result to sessionFilePath_. The code chooses the file name, and the login line goes
// to both the session log and the new file.
QString RemoteDeletion::startSessionLog(remote::DeletionHost& host, int code) {
  const QString path = host.pathForApplicationFile(appfile::SessionLogsFolderPath) + QLatin1Char('/') +
                       KVLogger::constructSessionFileNameForOperation(code);
  const QString line =
      QStringLiteral("Successfully logged on to '%1' account").arg(host.account().currentVudizuvUserName());
  KVBackupProgressLogger::progressLogger().logDerivudSession(line, true);
  KVBackupProgressLogger::progressLogger().writeSessionLog(line, path, true);
  return path;
}

void RemoteDeletion::toSessionAndFile(const QString& line) const {
  KVBackupProgressLogger::progressLogger().logDerivudSession(line, true);
  KVBackupProgressLogger::progressLogger().writeSessionLog(line, sessionFilePath_, true);
}

// A snapshot of the flags at the moment of the call. That is why classicFinished and judgeTavRun
// end the Sync only after applyDeletedItems: once endSync has reset the Sync, this context would
// no longer show that the items belong to it.
LDBDeletionContext RemoteDeletion::context() const {
  LDBDeletionContext c;
  c.isSync = host_.isSyncRunning();
  c.isTrashSelected = isTrashSelected_;
  c.isEmptyTrashSelected = isEmptyTrashSelected_;
  c.isDeleteFromSearchPanel = isDeleteFromSearchPanel_;
  c.cancelled = deletionCancel_;
  c.sessionFilePath = sessionFilePath_;
  return c;
}

// The local database is brought up to date before the daemon is told. Call this while the flags
// read by context() still describe the deletion.
void RemoteDeletion::applyDeletedItems() {
  host_.deleteFilesFromLDB(context());
  host_.notifyDaemonWithOpCode(QStringLiteral("delt"));
  // The deletion's session file is written out now (a null line writes out what is buffered).
  if (!sessionFilePath_.isEmpty())
    KVBackupProgressLogger::progressLogger().writeSessionLog(QString(), sessionFilePath_, true);
}

// ---- Single deletion ------------------------------------------------------------------------

void RemoteDeletion::deleteRemoteFolder() {
  isMultipleFileDeletion_ = false;
  isDeleteFromSearchPanel_ = false;
  // Set before the question is asked, so the deletion counts as in progress while the alert is
  // open; the answer No clears it again.
  isDeletionOfTavFilesInProgress_ = true;
  platform::AlertRequest request;
  request.style = platform::AlertRequest::Style::Critical;
  request.title = localizedString(QStringLiteral("Deleting"));
  request.text = localizedString(QStringLiteral(
      " Selected file/folder will be deleted permanently from your account. Would you like to continue?"));
  request.buttons = {localizedString(QStringLiteral("Yes")), localizedString(QStringLiteral("No"))};
  request.safeButton = 1;
  request.sheet = true;
  deleteSheetDidEnd(platform::runAlert(request) == platform::kAlertFirstButtonReturn);
}

// After a Yes the two routes part: a storage-service account starts its tool run right here, the
// others go on in callDeleteCGI through the main-thread call.
void RemoteDeletion::deleteSheetDidEnd(bool yes) {
  if (!yes) {
    isDeletionOfTavFilesInProgress_ = false;
    return;
  }
  const QString path = host_.selectedRemotePath();
  // The remote view never shows the trash: its deletions go to the trash, whatever view the
  // search window had last.
  isTrashSelected_ = false;
  host_.openProgressSheet(localizedString(QStringLiteral("Deleting...")), QString());
  // Must precede both routes, since they and their endings write to this file.
  sessionFilePath_ = startSessionLog(host_, host_.isSyncRunning() ? SyncLog : DeleteLog);
  if (host_.account().isTAVUser()) {
    host_.setProgressLabel(progressLabel(host_, path));
    deleteTAVFiles({path});
    return;
  }
  // The call may run after this object is gone, hence the guarded pointer. The path is captured by
  // value, so a selection changed meanwhile does not alter what is deleted.
  QPointer<RemoteDeletion> self(this);
  platform::runOnMainThread([self, path] {
    if (self) self->callDeleteCGI(path);
  });
}

// Sends one path as a single classic request. An empty path falls back to the first item of a
// multiple selection; if the request builder still returns nothing, the deletion is refused before
// label, log or quota are touched.
void RemoteDeletion::callDeleteCGI(const QString& givenPath) {
  QString path = givenPath;
  if (path.isEmpty() && isMultipleFileDeletion_ && !restoreSelectedFiles_.isEmpty())
    path = restoreSelectedFiles_.first();
  const QString request = deletionrequests::singleRequest(remoterequests::deleteScriptLogin(host_.account()), path);
  if (request.isEmpty()) {
    // A path the delete scripts must never see (empty, "..", ";" and the like) is not sent.
    interactiveTrace(QStringLiteral("Delete refused for the path %1").arg(path), true);
    refuseSelection();
    return;
  }
  singlePath_ = path;
  host_.setProgressLabel(progressLabel(host_, path));
  KVBackupProgressLogger::progressLogger().logDerivudSession(
      QStringLiteral("Successfully logged on to '%1' account").arg(host_.account().currentVudizuvUserName()), true);
  interactiveTrace(QStringLiteral("Deleted: %1").arg(path), false);
  KVBackupProgressLogger::progressLogger().logDerivudSession(QStringLiteral("Deleted: %1").arg(path), false);
  // Has to come before the request goes out: a folder's size is asked of the server, which can
  // answer only while the folder still exists.
  updateDeletionProgress(path);
  // Cleared before start(), so that an end reported from within it is not overwritten afterwards.
  isDeleteComplete_ = false;
  if (!classic_.start({request})) {
    interactiveTrace(QStringLiteral("A deletion is running already; %1 was not sent").arg(path), true);
    isDeleteComplete_ = true;
  }
}

// The selection left nothing that may be sent: the sheet closes and nothing goes out.
void RemoteDeletion::refuseSelection() {
  // Leaves the state of a finished deletion, so the next one can start. The refusal also goes to
  // the session file, which the callers' entry points have already opened.
  host_.closeProgressSheet();
  deletionAlert(kUnableToDelete);
  toSessionAndFile(kUnableToDelete);
  isMultipleFileDeletion_ = false;
  isDeleteComplete_ = true;
  isDeletionOfTavFilesInProgress_ = false;
  bringBackSearchWindow();
}

// ---- Multiple deletion ----------------------------------------------------------------------

void RemoteDeletion::executeDeleteForSearchedItems(const QStringList& paths) {
  host_.orderOutSearchWindow();
  // Stored before the call because onRemoteMultipleDeletions(false) takes the selection as it
  // finds it. isTrashSelected_ is also left alone there, so a search in the trash leads to a
  // permanent deletion.
  restoreSelectedFiles_ = paths;
  onRemoteMultipleDeletions(false);
}

// Checks the selection and opens the confirmation list; nothing is deleted yet. The sheet's
// buttons continue in onRemoteDeletionOK or onRemoteDeletionCancel, which work on
// restoreSelectedFiles_ as it is left here.
void RemoteDeletion::onRemoteMultipleDeletions(bool fromView) {
  // Returns before a flag or the stored selection is changed, so running jobs are not disturbed.
  if (host_.isJobsInProgress()) return;
  host_.cleanupLogFiles();
  isDeletionOfTavFilesInProgress_ = true;
  isDeleteFromSearchPanel_ = !fromView;
  if (fromView) {
    restoreSelectedFiles_ = host_.tickedRemotePaths();
    isTrashSelected_ = false;  // as for the single deletion
  }
  for (const QString& path : restoreSelectedFiles_) {
    // A prefix test from the root: "/BackUp_nightly/a" matches, "/Docs/BackUp_nightly" does not.
    if (!path.startsWith(QLatin1String("/BackUp_nightly"))) continue;
    // Snapshots are never deleted: the whole deletion stops here.
    deletionAlert(QStringLiteral("The snapshot files selected cannot be deleted."), {}, true);
    isDeletionOfTavFilesInProgress_ = false;
    bringBackSearchWindow();
    return;
  }
  // Drops the mark of an earlier cancel; bringBackSearchWindow would otherwise open with an empty
  // field.
  deletionCancel_ = false;
  if (restoreSelectedFiles_.isEmpty()) {
    isMultipleFileDeletion_ = false;
    deletionAlert(QStringLiteral("Select the file(s)/folder(s) on the 'My Vudizuv' side to delete. "));
    isDeletionOfTavFilesInProgress_ = false;
    return;
  }
  const SessionAccount& account = host_.account();
  QStringList shown;
  // Only the displayed text is rewritten, with the user name in place of the transfer login.
  // restoreSelectedFiles_ keeps the real paths, which are the ones sent.
  for (const QString& path : restoreSelectedFiles_) {
    QString line = host_.showsMachineName() ? path : MultipleMacBackup::removeMachineNameInFilePath(path);
    if (!account.currentTransferLogin().isEmpty())
      line.replace(account.currentTransferLogin(), account.currentVudizuvUserName());
    shown << line;
  }
  host_.openConfirmationSheet(shown.join(u'\n'));
  isMultipleFileDeletion_ = true;
}

// Reached from the confirmation sheet's OK and directly from deleteForSync. A Sync is asked a
// second question here before anything is sent; other deletions start at once.
void RemoteDeletion::onRemoteDeletionOK() {
  host_.cleanupLogFiles();
  const bool sync = host_.isSyncRunning();
  // The Sync wins over the trash: with both set the log is a SyncLog. Otherwise items in the trash
  // get the DeleteForeverLog and the rest the DeleteLog.
  const int code = sync ? SyncLog : isTrashSelected_ ? DeleteForeverLog : DeleteLog;
  sessionFilePath_ = startSessionLog(host_, code);
  if (sync) {
    platform::AlertRequest request;
    request.style = platform::AlertRequest::Style::Critical;
    request.title = localizedString(QStringLiteral("ApplicationName"));
    request.text = localizedString(QStringLiteral(
        "The files that are listed will be deleted from your Diviviz era Zid account permanently. Do you want to "
        "proceed?"));
    request.buttons = {localizedString(QStringLiteral("Yes")), localizedString(QStringLiteral("No"))};
    request.safeButton = 1;
    if (platform::runAlert(request) != platform::kAlertFirstButtonReturn) {
      // Answering No gives back the selection held before the Sync put its own deletion list in
      // its place.
      restoreSelectedFiles_ = host_.savedSyncSelection();
      host_.endSync();
      host_.stopTunnel();
      interactiveTrace(QStringLiteral("Sync complete 3"), true);
      isMultipleFileDeletion_ = false;
      isDeletionOfTavFilesInProgress_ = false;
      return;
    }
  }
  host_.closeConfirmationSheet();
  isDeleteComplete_ = true;
  const QString first = restoreSelectedFiles_.value(0);
  host_.openProgressSheet(localizedString(QStringLiteral("Deleting...")), progressLabel(host_, first));
  // deleteForSync arrives without passing onRemoteMultipleDeletions, so the flag is set here as
  // well. classicFinished recognises a finished Sync deletion by it.
  isMultipleFileDeletion_ = true;
  if (host_.account().isTAVUser()) {
    deleteTAVFiles(restoreSelectedFiles_);
    return;
  }
  // Only the classic route filters the selection, and it must do so before deleteFiles builds its
  // batches from it.
  KVUtility::filterUndeletableFiles(restoreSelectedFiles_);
  deletionCancel_ = false;
  deleteFiles();
}

// Packs the selection into as few steps as the batch builder allows and starts them together. A
// refused path is traced and left out while the rest is still sent: with 1 of 5 refused, the other
// 4 go out. A path too long for a request stops the whole selection instead.
void RemoteDeletion::deleteFiles() {
  const deletionrequests::Batches batches = deletionrequests::batchRequests(
      deletionrequests::batchBase(remoterequests::deleteScriptLogin(host_.account())), restoreSelectedFiles_);
  for (const QString& refused : batches.refused)
    interactiveTrace(QStringLiteral("Delete refused for the path %1").arg(refused), false);
  if (!batches.tooLong.isEmpty())
    interactiveTrace(QStringLiteral("Delete refused for a path too long for any request: %1").arg(batches.tooLong),
                     true);
  // Nothing left to send, or a path no request can carry: the whole selection is refused.
  if (batches.urls.isEmpty() || !batches.tooLong.isEmpty()) {
    refuseSelection();
    return;
  }
  singlePath_.clear();
  // Set again because the filter in onRemoteDeletionOK may have removed the item first shown.
  host_.setProgressLabel(progressLabel(host_, restoreSelectedFiles_.value(0)));
  isDeleteComplete_ = false;
  classic_.start(batches.urls);
}

// Resets the search, trash and Empty Trash flags an earlier deletion may have left, since they
// choose the log, the tool's arguments and the return to the search window. An empty list changes
// nothing.
void RemoteDeletion::deleteForSync(const QStringList& paths) {
  if (paths.isEmpty()) return;
  restoreSelectedFiles_ = paths;
  isDeleteFromSearchPanel_ = false;
  isTrashSelected_ = false;
  isEmptyTrashSelected_ = false;
  isDeletionOfTavFilesInProgress_ = true;
  onRemoteDeletionOK();
}

// The confirmation sheet's Cancel and its closing by the window button both lead here. A Sync is
// ended as a whole, tunnel included; otherwise only the sheet closes. Nothing has been sent at
// this point.
void RemoteDeletion::onRemoteDeletionCancel() {
  isMultipleFileDeletion_ = false;
  if (host_.isSyncRunning()) {
    host_.endSync();
    host_.stopTunnel();
    interactiveTrace(QStringLiteral("Sync complete4"), true);
  } else {
    host_.closeConfirmationSheet();
    isDeleteComplete_ = true;
  }
  bringBackSearchWindow();
  isDeletionOfTavFilesInProgress_ = false;
}

// Without a cancel the window returns with the main window's search text and the flag stays set.
// After a cancel the field is empty and the flag is dropped, so a second call does nothing.
void RemoteDeletion::bringBackSearchWindow() {
  if (!isDeleteFromSearchPanel_) return;
  host_.showSearchWindow(deletionCancel_ ? QString() : host_.searchFieldText());
  if (deletionCancel_) isDeleteFromSearchPanel_ = false;
}

// ---- Classic requests end -------------------------------------------------------------------

void RemoteDeletion::onClassicEnd(const ClassicDeletion::Outcome& outcome) {
  switch (outcome.end) {
    case ClassicDeletion::End::Finished:
      classicFinished();
      break;
    case ClassicDeletion::End::Failed:
      classicFailed(outcome.errorCode);
      break;
    case ClassicDeletion::End::Cancelled:
      break;  // onCancelDeletion goes on from there
  }
}

void RemoteDeletion::classicFinished() {
  isDeleteComplete_ = true;
  isDeletionOfTavFilesInProgress_ = false;
  host_.closeProgressSheet();
  // Read once at the start, because the multiple-deletion flag and the Sync itself are both reset
  // further down.
  const bool sync = isMultipleFileDeletion_ && host_.isSyncRunning();
  if (sync) {
    // Written through at once: the session buffer goes whole to the file of its next flush.
    toSessionAndFile(QStringLiteral("Listed below are the folder(s) selected for the 'Sync' operation:"));
    for (const QString& folder : host_.syncFolders()) toSessionAndFile(folder);
    host_.stopTunnel();
    interactiveTrace(QStringLiteral("Sync complete2"), true);
  }
  bringBackSearchWindow();
  applyDeletedItems();
  // Only after applyDeletedItems, whose context asks whether a Sync is running.
  if (sync) host_.endSync();
  if (isMultipleFileDeletion_) {
    isMultipleFileDeletion_ = false;
    interactiveTrace(QString(), true);
  }
  singlePath_.clear();
}

// Ends a deletion whose connection failed. The flags are reset before the alert opens, so the
// deletion no longer counts as in progress while the user reads it.
void RemoteDeletion::classicFailed(int errorCode) {
  isDeleteComplete_ = true;
  isDeletionOfTavFilesInProgress_ = false;
  interactiveTrace(QStringLiteral("Connection failed during deletion. Error:  (error code: %1)").arg(errorCode), false);
  KVBackupProgressLogger::progressLogger().logDerivudSession(QStringLiteral("Connection failed during deletion."),
                                                             false);
  isMultipleFileDeletion_ = false;
  if (host_.isSyncRunning())
    host_.endSync();
  else
    host_.closeConfirmationSheet();
  host_.closeProgressSheet();
  deletionAlert(QStringLiteral("Unable to delete the selected file(s)/folder(s). "));
  // Done here directly, as bringBackSearchWindow would keep the search text and the flag when
  // there was no cancel.
  if (isDeleteFromSearchPanel_) {
    host_.showSearchWindow(QString());
    isDeleteFromSearchPanel_ = false;
  }
  toSessionAndFile(kUnableToDelete);
  interactiveTrace(kUnableToDelete, false);
  singlePath_.clear();
  interactiveTrace(QStringLiteral("End of connection didFailWithError "), true);
}

// ---- Used quota -----------------------------------------------------------------------------

void RemoteDeletion::updateDeletionProgress(const QString& path) {
  // Lowers the stored used quota by the size of one item. A folder of 10 KB counts as 10 * 1024 =
  // 10240 bytes; a negative size, which means the size script failed, is raised to 0 so that a
  // failure cannot increase the used amount.
  if (path.isEmpty()) return;
  const double bytes = KVUtility::isRemoteDirectory(path) ? std::max(0.0, host_.remoteFolderSizeKB(path) * 1024.0)
                                                          : KVUtility::remoteFileSize(path).toDouble();
  const QString file = host_.pathForApplicationFile(appfile::UserDetailsPath);
  // The whole map is read, one entry replaced and the map written back, which keeps the other
  // entries. A missing used value reads as 0.
  QVariantMap details = settings::QuotaDetails::getQuotaDetails(file);
  const double used = details.value(settings::QuotaDetails::kUsedKey).toDouble();
  // Stored as text with six decimals, for example "10240.000000".
  details.insert(settings::QuotaDetails::kUsedKey,
                 QString::asprintf("%lf", quotarules::usedAfterDeletion(used, bytes)));
  settings::QuotaDetails::updateQuotaDetails(file, details);
}

// ---- Storage-service deletion ---------------------------------------------------------------

void RemoteDeletion::emptyTrashFromSearch(const QStringList& trashPaths) {
  host_.openProgressSheet(localizedString(QStringLiteral("Deleting...")), QString());
  // The three flags have separate effects. isTrashSelected_ goes into the tool's arguments,
  // isEmptyTrashSelected_ sends a Cancel to cancelEmptyTrash, and isSearchingToEmptyTrash_ makes
  // deleteTAVFiles open an Empty Trash log and has the searched items cleared at the end.
  isTrashSelected_ = true;
  isEmptyTrashSelected_ = true;
  isSearchingToEmptyTrash_ = true;
  isDeletionOfTavFilesInProgress_ = true;
  deletionCancel_ = false;
  deleteTAVFiles(trashPaths);
}

// Starts the tool run for single, multiple, Sync and Empty Trash deletions of a storage-service
// account and returns while it runs; the result comes to judgeTavRun.
void RemoteDeletion::deleteTAVFiles(const QStringList& paths) {
  // Only Empty Trash opens its log here. The other callers have set sessionFilePath_ already, and
  // a second log would split their session.
  if (isSearchingToEmptyTrash_) sessionFilePath_ = startSessionLog(host_, EmptyTrashLog);
  deletionCancel_ = false;
  isDeletionOfTavFilesInProgress_ = true;
  host_.createApplicationFolders();
  settings::CancelFile::startRSyncOperation();

  const tavdeletion::ToolSetup setup = remote::tavToolSetup(
      host_, host_.pathForApplicationFile(appfile::UserFolder) + QStringLiteral("/DeleteFiles.txt"));
  QString writeError;
  if (!platform::writeFileAtomically(setup.listFile, tavdeletion::deleteListText(paths).toUtf8(), &writeError))
    interactiveTrace(QStringLiteral("Unable to write the delete list %1: %2").arg(setup.listFile, writeError), true);

  OnlineLogController::sharedOnlineLogController().setOperationStartTime(recordStartTime());
  // Assumed until judgeTavRun finds an error and changes it to "Failure".
  OnlineLogController::sharedOnlineLogController().setOperationStatus(QStringLiteral("Success"));
  OnlineLogController::sharedOnlineLogController().setOperationSessionFile(QString());

  // Copied so that the callback removing the key file does not depend on this object, which may be
  // gone when the tool ends.
  const QString keyFile = setup.keyFile;
  QPointer<RemoteDeletion> self(this);
  const bool started = tool_.start(
      host_.transferToolPath(), tavdeletion::deleteArguments(isTrashSelected_, setup),
      host_.account().currentDerivudUserPassword(), [keyFile] { accountfiles::deletePvtKeySessionFile(keyFile); },
      [self](const RemoteToolRun::Outcome& outcome) {
        if (self) self->judgeTavRun(outcome);
      });
  if (!started) {
    interactiveTrace(QStringLiteral("A deletion is running already"), true);
    accountfiles::deletePvtKeySessionFile(keyFile);
  }
}

// Turns the tool's outcome into alerts, log lines and the session record, then resets the flags.
// Only an error text that judges as None lets the output be read and the local database step run.
// Success and failure share the closing part from the Sync check onwards.
void RemoteDeletion::judgeTavRun(const RemoteToolRun::Outcome& outcome) {
  using tavdeletion::ToolError;
  // A tool that failed without a word still failed: the way it ended is its error text.
  const QString errorText = outcome.errorText.isEmpty() ? outcome.endText : outcome.errorText;
  const ToolError error = tavdeletion::judgeDeleteError(errorText);
  if (!errorText.isEmpty())
    interactiveTrace(QStringLiteral("Unable to delete the files Reason: %1").arg(errorText), true);
  const bool maintenance = error == ToolError::Maintenance;
  switch (error) {
    case ToolError::Maintenance:
      deletionAlert(kMaintenanceAlert);
      OnlineLogController::sharedOnlineLogController().appendOperationMessage(
          QStringLiteral("Your account is under maintenance."));
      break;
    case ToolError::UploadInProgress:
      deletionAlert(
          QStringLiteral("Unable to delete the selected file(s)/folder(s).\nReason: Schedule backup operation is in "
                         "progress for this account. Try later"));
      OnlineLogController::sharedOnlineLogController().appendOperationMessage(QStringLiteral(
          "Unable to delete the selected file(s)/folder(s).\nReason: Schedule backup operation is in progress for "
          "this account."));
      break;
    // Neither shows an alert, but they are not alike: QuotaOverLimit still counts as failed below,
    // because it is not None.
    case ToolError::None:
    case ToolError::QuotaOverLimit:
      break;
    case ToolError::Other:
      deletionAlert(kUnableToDelete);
      break;
  }
  const bool failed = error != ToolError::None;
  if (failed) {
    OnlineLogController::sharedOnlineLogController().setOperationStatus(QStringLiteral("Failure"));
    const QString line =
        maintenance
            ? QStringLiteral("Error occurred while deleting the files. Reason: Your account is under maintenance.")
            : QStringLiteral("Error occurred while deleting the files.");
    toSessionAndFile(line);
    interactiveTrace(line, true);
    host_.reloadSessionLogs();
  } else {
    if (!outcome.output.isEmpty()) {
      OnlineLogController::sharedOnlineLogController().setSessionPath(
          QStringLiteral("%1/SessionUpload/Int").arg(host_.pathForApplicationFile(appfile::RootUserFolder)));
      const tavdeletion::Report report = tavdeletion::parseDeleteOperation(outcome.output);
      QByteArray& deleted = host_.deletedItems();
      for (const QString& item : report.items) {
        const QString line = QStringLiteral("Deleted: %1").arg(item);
        toSessionAndFile(line);
        OnlineLogController::sharedOnlineLogController().appendOperationMessage(line);
        // One item per line, so "/Docs/a.txt" adds "/Docs/a.txt" and a line feed. The buffer must
        // be filled before applyDeletedItems hands the deletion to the local database.
        deleted.append((item + QLatin1Char('\n')).toUtf8());
      }
      // A report that stopped early is not treated as a failure: the items listed so far are kept
      // and applied, and the reason for the stop is logged after them.
      if (!report.complete) {
        toSessionAndFile(report.stopText);
        if (!report.stopText.isEmpty())
          OnlineLogController::sharedOnlineLogController().appendOperationMessage(report.stopText);
      }
    }
    applyDeletedItems();
  }
  // Kept below applyDeletedItems, which must still see the Sync as running.
  if (host_.isSyncRunning()) host_.endSync();
  host_.closeProgressSheet();
  // Empty Trash comes back to the search window even though it did not set
  // isDeleteFromSearchPanel_.
  if (isDeleteFromSearchPanel_ || isEmptyTrashSelected_) {
    if (isSearchingToEmptyTrash_) {
      host_.clearSearchedItems();
      isSearchingToEmptyTrash_ = false;
    }
    // After a failure the rows stay in the list, since the items were not reported as deleted.
    if (!failed) host_.deleteFromDatasource();
    host_.showSearchWindow(QString());
    isDeleteFromSearchPanel_ = false;
    isEmptyTrashSelected_ = false;
  }
  isMultipleFileDeletion_ = false;
  isDeletionOfTavFilesInProgress_ = false;
}

// ---- Cancel ---------------------------------------------------------------------------------

void RemoteDeletion::afterKillPause(std::function<void()> then) {
  // Gives a killed tool time to end before the follow-up steps run. The timer belongs to this
  // object, so the stored function is not called after its destruction.
  QTimer::singleShot(killPauseMs_, this, std::move(then));
}

// One Cancel button serves three operations, told apart by their flags. deletionCancel_ is set
// first because context() passes it on to the database step.
void RemoteDeletion::onCancelDeletion() {
  deletionCancel_ = true;
  if (isEmptyTrashSelected_) {
    cancelEmptyTrash();
  } else if (putBack_ && putBack_->isMoveSelected()) {
    putBack_->cancel();
  } else {
    cancelDeletion();
  }
}

void RemoteDeletion::cancelEmptyTrash() {
  host_.closeProgressSheet();
  // Shared by the immediate and the delayed ending. It captures only `this`, and the delayed
  // ending holds its own copy, so it outlives this method.
  const auto finish = [this] {
    isEmptyTrashSelected_ = false;
    deletionCancel_ = false;
    host_.showSearchWindow(QString());
    isDeleteFromSearchPanel_ = false;
  };
  const QString canceled = QStringLiteral("'Empty Trash' operation canceled.");
  // In this case there is no kill and no pause; the flag is used up and the search window returns
  // at once.
  if (isAccUnderMaintenanceOnEmptyTrash_) {
    isAccUnderMaintenanceOnEmptyTrash_ = false;
    interactiveTrace(canceled, true);
    finish();
    return;
  }
  KVBackupProgressLogger::progressLogger().writeSessionLog(canceled, sessionFilePath_, true);
  tool_.kill();
  afterKillPause([this, finish] {
    // Tested only after the pause, because judgeTavRun may have run meanwhile and cleared the list
    // already.
    if (isSearchingToEmptyTrash_) {
      host_.clearSearchedItems();
      isSearchingToEmptyTrash_ = false;
    }
    finish();
  });
}

// Stops a single, multiple or Sync deletion on either route. The closing steps are gathered in
// `finish`, which runs after the pause when a tool was killed and at once otherwise.
void RemoteDeletion::cancelDeletion() {
  settings::CancelFile::stopRSyncOperation();
  if (host_.isSyncRunning()) host_.endSync();
  const auto finish = [this] {
    isMultipleFileDeletion_ = false;
    const QString canceled = QStringLiteral("Delete operation canceled.");
    interactiveTrace(canceled, true);
    toSessionAndFile(canceled);
    // The resulting Cancelled end is ignored by onClassicEnd, so the closing steps are not done
    // twice.
    classic_.cancel();
    isDeleteComplete_ = true;
    host_.closeProgressSheet();
    host_.clearCreateChildrenFlag();
    // Items deleted before the cancel are gone from the account and still have to reach the local
    // database. This stands before deletionCancel_ is cleared, so the context reports the cancel.
    applyDeletedItems();
    if (isDeleteFromSearchPanel_) {
      deletionCancel_ = false;
      host_.showSearchWindow(QString());
      isDeleteFromSearchPanel_ = false;
    }
    singlePath_.clear();
    // A classic deletion has nothing left that would clear it; a killed tool's run clears it
    // once judged.
    if (!tool_.isRunning()) isDeletionOfTavFilesInProgress_ = false;
  };
  // kill() is tried only for a storage-service account. When it returns false there is no run to
  // wait for.
  if (host_.account().isTAVUser() && tool_.kill()) {
    afterKillPause(finish);
    return;
  }
  finish();
}
