#include "app/remote/deletion/RemoteDeletion.h"

#include "app/session/AccountFiles.h"
#include "app/session/ApplicationFileTable.h"
#include "app/session/SessionAccount.h"
#include "app/remote/tree/RemoteRequests.h"
#include "common/remote/DeletionRequests.h"
#include "app/remote/machines/MultipleMacBackup.h"
#include "app/remote/deletion/PutBack.h"
#include "app/remote/tree/QuotaRules.h"
#include "app/remote/deletion/TavDeletion.h"
#include "common/KVUtility.h"
#include "common/logs/KVBackupProgressLogger.h"
#include "common/logs/KVLogger.h"
#include "common/network/OnlineLogController.h"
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

KVBackupProgressLogger& logger() { return KVBackupProgressLogger::progressLogger(); }
OnlineLogController& sessionRecord() { return OnlineLogController::SharedOnlineLogController(); }

void trace(const QString& line, bool flush) { logger().logInteractiveTrace(line, flush); }

int tell(const QString& message, const QStringList& buttons = {}, bool sheet = false) {
  platform::AlertRequest request;
  request.title = KVLocalizedString(QStringLiteral("ApplicationName"));
  request.text = KVLocalizedString(message);
  for (const QString& button : buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : buttons)
    request.buttons << KVLocalizedString(button);
  request.sheet = sheet;
  return platform::runAlert(request);
}

const QString kUnableToDelete = QStringLiteral("Unable to delete the selected file(s)/folder(s).");
const QString kMaintenanceAlert = QStringLiteral("Your account is under maintenance. Try later.");

// The progress label: the item under the account's root name, as the user knows it.
QString progressLabel(remote::DeletionHost& host, const QString& path) {
  const SessionAccount& account = host.account();
  QString shown = path;
  if (!account.currentDerivudUserName().isEmpty())
    shown.replace(account.currentDerivudUserName(), account.currentVudizuvUserName());
  shown = MultipleMacBackup::removeMachineNameInFilePath(shown);
  if (isVudizuvApplication()) return QStringLiteral("My Vudizuv %1").arg(shown);
  if (KVLocalizedString(QStringLiteral("ApplicationName")) == QLatin1String("Darudor oru Var"))
    return QStringLiteral("My Derivud %1").arg(shown);
  return QStringLiteral("My Derivud%1").arg(shown);
}

QString recordStartTime() {
  return QLocale::c().toString(platform::Clock::now(), QStringLiteral("MM/dd/yyyy hh:mm:ss AP"));
}

}  // namespace

RemoteDeletion::RemoteDeletion(remote::DeletionHost& host, PutBack* putBack, QObject* parent)
    : QObject(parent), host_(host), putBack_(putBack),
      classic_(host.deletedItems(), [this](const ClassicDeletion::Outcome& o) { onClassicEnd(o); }) {}

RemoteDeletion::~RemoteDeletion() = default;

QString RemoteDeletion::startSessionLog(remote::DeletionHost& host, int code) {
  const QString path = host.pathForApplicationFile(appfile::SessionLogsFolderPath) + QLatin1Char('/') +
                       KVLogger::constructSessionFileNameforOperarion(code);
  const QString line =
      QStringLiteral("Successfully logged on to '%1' account").arg(host.account().currentVudizuvUserName());
  logger().logDerivudSession(line, true);
  logger().writeSessionLog(line, path, true);
  return path;
}

void RemoteDeletion::toSessionAndFile(const QString& line) const {
  logger().logDerivudSession(line, true);
  logger().writeSessionLog(line, mSessionFilePath, true);
}

LDBDeletionContext RemoteDeletion::context() const {
  LDBDeletionContext c;
  c.isSync = host_.isSyncRunning();
  c.isTrashSelected = isTrashSelected;
  c.isEmptyTrashSelected = isEmptyTrashSelected;
  c.isDeleteFromSearchPanel = mIsDeleteFromSearchPanel;
  c.cancelled = mDeletionCancel;
  c.sessionFilePath = mSessionFilePath;
  return c;
}

void RemoteDeletion::applyDeletedItems() {
  host_.deleteFilesFromLDB(context());
  host_.notifyDaemonWithOpCode(QStringLiteral("delt"));
  // The deletion's session file is written out now (a null line writes out what is buffered).
  if (!mSessionFilePath.isEmpty()) logger().writeSessionLog(QString(), mSessionFilePath, true);
}

// ---- Single deletion ------------------------------------------------------------------------

void RemoteDeletion::deleteRemoteFolder() {
  mIsMultipleFileDeletion = false;
  mIsDeleteFromSearchPanel = false;
  isDeletionOfTavFilesInProgress = true;
  platform::AlertRequest request;
  request.style = platform::AlertRequest::Style::Critical;
  request.title = KVLocalizedString(QStringLiteral("Deleting"));
  request.text = KVLocalizedString(
      QStringLiteral(" Selected file/folder will be deleted permanently from your account. Would you like to continue?"));
  request.buttons = {KVLocalizedString(QStringLiteral("Yes")), KVLocalizedString(QStringLiteral("No"))};
  request.safeButton = 1;
  request.sheet = true;
  deleteSheetDidEnd(platform::runAlert(request) == platform::kAlertFirstButtonReturn);
}

void RemoteDeletion::deleteSheetDidEnd(bool yes) {
  if (!yes) {
    isDeletionOfTavFilesInProgress = false;
    return;
  }
  const QString path = host_.selectedRemotePath();
  // The remote view never shows the trash: its deletions go to the trash, whatever view the
  // search window had last.
  isTrashSelected = false;
  host_.openProgressSheet(KVLocalizedString(QStringLiteral("Deleting...")), QString());
  mSessionFilePath = startSessionLog(host_, host_.isSyncRunning() ? kSyncLog : kDeleteLog);
  if (host_.account().isTAVUser()) {
    host_.setProgressLabel(progressLabel(host_, path));
    deleteTAVFiles({path});
    return;
  }
  QPointer<RemoteDeletion> self(this);
  platform::runOnMainThread([self, path] {
    if (self) self->callDeleteCGI(path);
  });
}

void RemoteDeletion::callDeleteCGI(const QString& givenPath) {
  QString path = givenPath;
  if (path.isEmpty() && mIsMultipleFileDeletion && !mRestoreSelectedFiles.isEmpty()) path = mRestoreSelectedFiles.first();
  const QString request = deletionrequests::singleRequest(remoterequests::deleteScriptLogin(host_.account()), path);
  if (request.isEmpty()) {
    // A path the delete scripts must never see (empty, "..", ";" and the like) is not sent.
    trace(QStringLiteral("Delete refused for the path %1").arg(path), true);
    refuseSelection();
    return;
  }
  mSinglePath = path;
  host_.setProgressLabel(progressLabel(host_, path));
  logger().logDerivudSession(
      QStringLiteral("Successfully logged on to '%1' account").arg(host_.account().currentVudizuvUserName()), true);
  trace(QStringLiteral("Deleted: %1").arg(path), false);
  logger().logDerivudSession(QStringLiteral("Deleted: %1").arg(path), false);
  updateDeletionProgress(path);
  mIsDeleteComplete = false;
  if (!classic_.start({request})) {
    trace(QStringLiteral("A deletion is running already; %1 was not sent").arg(path), true);
    mIsDeleteComplete = true;
  }
}

// The selection left nothing that may be sent: the sheet closes and nothing goes out.
void RemoteDeletion::refuseSelection() {
  host_.closeProgressSheet();
  tell(kUnableToDelete);
  toSessionAndFile(kUnableToDelete);
  mIsMultipleFileDeletion = false;
  mIsDeleteComplete = true;
  isDeletionOfTavFilesInProgress = false;
  bringBackSearchWindow();
}

// ---- Multiple deletion ----------------------------------------------------------------------

void RemoteDeletion::executeDeleteForSearchedItems(const QStringList& paths) {
  host_.orderOutSearchWindow();
  mRestoreSelectedFiles = paths;
  onRemoteMultipleDeletions(false);
}

void RemoteDeletion::onRemoteMultipleDeletions(bool fromView) {
  if (host_.isJobsInProgress()) return;
  host_.cleanupLogFiles();
  isDeletionOfTavFilesInProgress = true;
  mIsDeleteFromSearchPanel = !fromView;
  if (fromView) {
    mRestoreSelectedFiles = host_.tickedRemotePaths();
    isTrashSelected = false;  // as for the single deletion
  }
  for (const QString& path : mRestoreSelectedFiles) {
    if (!path.startsWith(QLatin1String("/BackUp_nightly"))) continue;
    // Snapshots are never deleted: the whole deletion stops here.
    tell(QStringLiteral("The snapshot files selected cannot be deleted."), {}, true);
    isDeletionOfTavFilesInProgress = false;
    bringBackSearchWindow();
    return;
  }
  mDeletionCancel = false;
  if (mRestoreSelectedFiles.isEmpty()) {
    mIsMultipleFileDeletion = false;
    tell(QStringLiteral("Select the file(s)/folder(s) on the 'My Vudizuv' side to delete. "));
    isDeletionOfTavFilesInProgress = false;
    return;
  }
  const SessionAccount& account = host_.account();
  QStringList shown;
  for (const QString& path : mRestoreSelectedFiles) {
    QString line = host_.showsMachineName() ? path : MultipleMacBackup::removeMachineNameInFilePath(path);
    if (!account.currentDerivudUserName().isEmpty())
      line.replace(account.currentDerivudUserName(), account.currentVudizuvUserName());
    shown << line;
  }
  host_.openConfirmationSheet(shown.join(u'\n'));
  mIsMultipleFileDeletion = true;
}

void RemoteDeletion::onRemoteDeletionOK() {
  host_.cleanupLogFiles();
  const bool sync = host_.isSyncRunning();
  const int code = sync ? kSyncLog : isTrashSelected ? kDeleteForeverLog : kDeleteLog;
  mSessionFilePath = startSessionLog(host_, code);
  if (sync) {
    platform::AlertRequest request;
    request.style = platform::AlertRequest::Style::Critical;
    request.title = KVLocalizedString(QStringLiteral("ApplicationName"));
    request.text = KVLocalizedString(QStringLiteral(
        "The files that are listed will be deleted from your Diviviz era Zid account permanently. Do you want to "
        "proceed?"));
    request.buttons = {KVLocalizedString(QStringLiteral("Yes")), KVLocalizedString(QStringLiteral("No"))};
    request.safeButton = 1;
    if (platform::runAlert(request) != platform::kAlertFirstButtonReturn) {
      mRestoreSelectedFiles = host_.savedSyncSelection();
      host_.endSync();
      host_.stopTunnel();
      trace(QStringLiteral("Sync complete 3"), true);
      mIsMultipleFileDeletion = false;
      isDeletionOfTavFilesInProgress = false;
      return;
    }
  }
  host_.closeConfirmationSheet();
  mIsDeleteComplete = true;
  const QString first = mRestoreSelectedFiles.value(0);
  host_.openProgressSheet(KVLocalizedString(QStringLiteral("Deleting...")), progressLabel(host_, first));
  mIsMultipleFileDeletion = true;
  if (host_.account().isTAVUser()) {
    deleteTAVFiles(mRestoreSelectedFiles);
    return;
  }
  KVUtility::filterUndeletableFiles(mRestoreSelectedFiles);
  mDeletionCancel = false;
  deleteFiles();
}

void RemoteDeletion::deleteFiles() {
  const deletionrequests::Batches batches =
      deletionrequests::batchRequests(deletionrequests::batchBase(remoterequests::deleteScriptLogin(host_.account())), mRestoreSelectedFiles);
  for (const QString& refused : batches.refused) trace(QStringLiteral("Delete refused for the path %1").arg(refused), false);
  if (!batches.tooLong.isEmpty())
    trace(QStringLiteral("Delete refused for a path too long for any request: %1").arg(batches.tooLong), true);
  // Nothing left to send, or a path no request can carry: the whole selection is refused.
  if (batches.urls.isEmpty() || !batches.tooLong.isEmpty()) {
    refuseSelection();
    return;
  }
  mSinglePath.clear();
  host_.setProgressLabel(progressLabel(host_, mRestoreSelectedFiles.value(0)));
  mIsDeleteComplete = false;
  classic_.start(batches.urls);
}

void RemoteDeletion::deleteForSync(const QStringList& paths) {
  if (paths.isEmpty()) return;
  mRestoreSelectedFiles = paths;
  mIsDeleteFromSearchPanel = false;
  isTrashSelected = false;
  isEmptyTrashSelected = false;
  isDeletionOfTavFilesInProgress = true;
  onRemoteDeletionOK();
}

void RemoteDeletion::onRemoteDeletionCancel() {
  mIsMultipleFileDeletion = false;
  if (host_.isSyncRunning()) {
    host_.endSync();
    host_.stopTunnel();
    trace(QStringLiteral("Sync complete4"), true);
  } else {
    host_.closeConfirmationSheet();
    mIsDeleteComplete = true;
  }
  bringBackSearchWindow();
  isDeletionOfTavFilesInProgress = false;
}

void RemoteDeletion::bringBackSearchWindow() {
  if (!mIsDeleteFromSearchPanel) return;
  host_.showSearchWindow(mDeletionCancel ? QString() : host_.searchFieldText());
  if (mDeletionCancel) mIsDeleteFromSearchPanel = false;
}

// ---- Classic requests end -------------------------------------------------------------------

void RemoteDeletion::onClassicEnd(const ClassicDeletion::Outcome& outcome) {
  switch (outcome.end) {
    case ClassicDeletion::End::Finished: classicFinished(); break;
    case ClassicDeletion::End::Failed: classicFailed(outcome.errorCode); break;
    case ClassicDeletion::End::Cancelled: break;  // onCancelDeletion goes on from there
  }
}

void RemoteDeletion::classicFinished() {
  mIsDeleteComplete = true;
  isDeletionOfTavFilesInProgress = false;
  host_.closeProgressSheet();
  const bool sync = mIsMultipleFileDeletion && host_.isSyncRunning();
  if (sync) {
    // Written through at once: the session buffer goes whole to the file of its next flush.
    toSessionAndFile(QStringLiteral("Listed below are the folder(s) selected for the 'Sync' operation:"));
    for (const QString& folder : host_.syncFolders()) toSessionAndFile(folder);
    host_.stopTunnel();
    trace(QStringLiteral("Sync complete2"), true);
  }
  bringBackSearchWindow();
  applyDeletedItems();
  if (sync) host_.endSync();
  if (mIsMultipleFileDeletion) {
    mIsMultipleFileDeletion = false;
    trace(QString(), true);
  }
  mSinglePath.clear();
}

void RemoteDeletion::classicFailed(int errorCode) {
  mIsDeleteComplete = true;
  isDeletionOfTavFilesInProgress = false;
  trace(QStringLiteral("Connection failed during deletion. Error:  (error code: %1)").arg(errorCode), false);
  logger().logDerivudSession(QStringLiteral("Connection failed during deletion."), false);
  mIsMultipleFileDeletion = false;
  if (host_.isSyncRunning()) host_.endSync();
  else host_.closeConfirmationSheet();
  host_.closeProgressSheet();
  tell(QStringLiteral("Unable to delete the selected file(s)/folder(s). "));
  if (mIsDeleteFromSearchPanel) {
    host_.showSearchWindow(QString());
    mIsDeleteFromSearchPanel = false;
  }
  toSessionAndFile(kUnableToDelete);
  trace(kUnableToDelete, false);
  mSinglePath.clear();
  trace(QStringLiteral("End of connection didFailWithError "), true);
}

// ---- Used quota -----------------------------------------------------------------------------

void RemoteDeletion::updateDeletionProgress(const QString& path) {
  if (path.isEmpty()) return;
  const double bytes = KVUtility::isRemoteDirectory(path) ? std::max(0.0, host_.remoteFolderSizeKB(path) * 1024.0)
                                                          : KVUtility::remoteFileSize(path).toDouble();
  const QString file = host_.pathForApplicationFile(appfile::UserDetailsPath);
  QVariantMap details = settings::QuotaDetails::getQuotaDetails(file);
  const double used = details.value(settings::QuotaDetails::kUsedKey).toDouble();
  details.insert(settings::QuotaDetails::kUsedKey,
                 QString::asprintf("%lf", quotarules::usedAfterDeletion(used, bytes)));
  settings::QuotaDetails::updateQuotaDetails(file, details);
}

// ---- Storage-service deletion ---------------------------------------------------------------

void RemoteDeletion::emptyTrashFromSearch(const QStringList& trashPaths) {
  host_.openProgressSheet(KVLocalizedString(QStringLiteral("Deleting...")), QString());
  isTrashSelected = true;
  isEmptyTrashSelected = true;
  isSearchingToEmptyTrash = true;
  isDeletionOfTavFilesInProgress = true;
  mDeletionCancel = false;
  deleteTAVFiles(trashPaths);
}

void RemoteDeletion::deleteTAVFiles(const QStringList& paths) {
  if (isSearchingToEmptyTrash) mSessionFilePath = startSessionLog(host_, kEmptyTrashLog);
  mDeletionCancel = false;
  isDeletionOfTavFilesInProgress = true;
  host_.createApplicationFolders();
  settings::CancelFile::startRSyncOperation();

  const tavdeletion::ToolSetup setup =
      remote::tavToolSetup(host_, host_.pathForApplicationFile(appfile::UserFolder) + QStringLiteral("/DeleteFiles.txt"));
  QString writeError;
  if (!platform::writeFileAtomically(setup.listFile, tavdeletion::deleteListText(paths).toUtf8(), &writeError))
    trace(QStringLiteral("Unable to write the delete list %1: %2").arg(setup.listFile, writeError), true);

  sessionRecord().setOperationStartTime(recordStartTime());
  sessionRecord().setOperationStatus(QStringLiteral("Success"));
  sessionRecord().SetOperationSessionFile(QString());

  const QString keyFile = setup.keyFile;
  QPointer<RemoteDeletion> self(this);
  const bool started = tool_.start(
      host_.transferToolPath(), tavdeletion::deleteArguments(isTrashSelected, setup), host_.account().currentDerivudUserPassword(),
      [keyFile] { accountfiles::deletePvtKeySessionFile(keyFile); },
      [self](const RemoteToolRun::Outcome& outcome) {
        if (self) self->judgeTavRun(outcome);
      });
  if (!started) {
    trace(QStringLiteral("A deletion is running already"), true);
    accountfiles::deletePvtKeySessionFile(keyFile);
  }
}

void RemoteDeletion::judgeTavRun(const RemoteToolRun::Outcome& outcome) {
  using tavdeletion::ToolError;
  // A tool that failed without a word still failed: the way it ended is its error text.
  const QString errorText = outcome.errorText.isEmpty() ? outcome.endText : outcome.errorText;
  const ToolError error = tavdeletion::judgeDeleteError(errorText);
  if (!errorText.isEmpty()) trace(QStringLiteral("Unable to delete the files Reason: %1").arg(errorText), true);
  const bool maintenance = error == ToolError::Maintenance;
  switch (error) {
    case ToolError::Maintenance:
      tell(kMaintenanceAlert);
      sessionRecord().AppendOperationMessage(QStringLiteral("Your account is under maintenance."));
      break;
    case ToolError::UploadInProgress:
      tell(QStringLiteral("Unable to delete the selected file(s)/folder(s).\nReason: Schedule backup operation is in "
                          "progress for this account. Try later"));
      sessionRecord().AppendOperationMessage(QStringLiteral(
          "Unable to delete the selected file(s)/folder(s).\nReason: Schedule backup operation is in progress for "
          "this account."));
      break;
    case ToolError::None:
    case ToolError::QuotaOverLimit:
      break;
    case ToolError::Other: tell(kUnableToDelete); break;
  }
  const bool failed = error != ToolError::None;
  if (failed) {
    sessionRecord().setOperationStatus(QStringLiteral("Failure"));
    const QString line = maintenance
                             ? QStringLiteral("Error occurred while deleting the files. Reason: Your account is under maintenance.")
                             : QStringLiteral("Error occurred while deleting the files.");
    toSessionAndFile(line);
    trace(line, true);
    host_.reloadSessionLogs();
  } else {
    if (!outcome.output.isEmpty()) {
      sessionRecord().SetSessionPath(
          QStringLiteral("%1/SessionUpload/Int").arg(host_.pathForApplicationFile(appfile::RootUserFolder)));
      const tavdeletion::Report report = tavdeletion::parseDeleteOperation(outcome.output);
      QByteArray& deleted = host_.deletedItems();
      for (const QString& item : report.items) {
        const QString line = QStringLiteral("Deleted: %1").arg(item);
        toSessionAndFile(line);
        sessionRecord().AppendOperationMessage(line);
        deleted.append((item + QLatin1Char('\n')).toUtf8());
      }
      if (!report.complete) {
        toSessionAndFile(report.stopText);
        if (!report.stopText.isEmpty()) sessionRecord().AppendOperationMessage(report.stopText);
      }
    }
    applyDeletedItems();
  }
  if (host_.isSyncRunning()) host_.endSync();
  host_.closeProgressSheet();
  if (mIsDeleteFromSearchPanel || isEmptyTrashSelected) {
    if (isSearchingToEmptyTrash) {
      host_.clearSearchedItems();
      isSearchingToEmptyTrash = false;
    }
    if (!failed) host_.deleteFromDatasource();
    host_.showSearchWindow(QString());
    mIsDeleteFromSearchPanel = false;
    isEmptyTrashSelected = false;
  }
  mIsMultipleFileDeletion = false;
  isDeletionOfTavFilesInProgress = false;
}

// ---- Cancel ---------------------------------------------------------------------------------

void RemoteDeletion::afterKillPause(std::function<void()> then) {
  QTimer::singleShot(killPauseMs_, this, std::move(then));
}

void RemoteDeletion::onCancelDeletion() {
  mDeletionCancel = true;
  if (isEmptyTrashSelected) {
    cancelEmptyTrash();
  } else if (putBack_ && putBack_->isMoveSelected()) {
    putBack_->cancel();
  } else {
    cancelDeletion();
  }
}

void RemoteDeletion::cancelEmptyTrash() {
  host_.closeProgressSheet();
  const auto finish = [this] {
    isEmptyTrashSelected = false;
    mDeletionCancel = false;
    host_.showSearchWindow(QString());
    mIsDeleteFromSearchPanel = false;
  };
  const QString canceled = QStringLiteral("'Empty Trash' operation canceled.");
  if (isAccUnderMaintenanceOnEmptyTrash) {
    isAccUnderMaintenanceOnEmptyTrash = false;
    trace(canceled, true);
    finish();
    return;
  }
  logger().writeSessionLog(canceled, mSessionFilePath, true);
  tool_.kill();
  afterKillPause([this, finish] {
    if (isSearchingToEmptyTrash) {
      host_.clearSearchedItems();
      isSearchingToEmptyTrash = false;
    }
    finish();
  });
}

void RemoteDeletion::cancelDeletion() {
  settings::CancelFile::stopRSyncOperation();
  if (host_.isSyncRunning()) host_.endSync();
  const auto finish = [this] {
    mIsMultipleFileDeletion = false;
    const QString canceled = QStringLiteral("Delete operation canceled.");
    trace(canceled, true);
    toSessionAndFile(canceled);
    classic_.cancel();
    mIsDeleteComplete = true;
    host_.closeProgressSheet();
    host_.clearCreateChildrenFlag();
    applyDeletedItems();
    if (mIsDeleteFromSearchPanel) {
      mDeletionCancel = false;
      host_.showSearchWindow(QString());
      mIsDeleteFromSearchPanel = false;
    }
    mSinglePath.clear();
    // A classic deletion has nothing left that would clear it; a killed tool's run clears it
    // once judged.
    if (!tool_.isRunning()) isDeletionOfTavFilesInProgress = false;
  };
  if (host_.account().isTAVUser() && tool_.kill()) {
    afterKillPause(finish);
    return;
  }
  finish();
}
