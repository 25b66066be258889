#pragma once
// What the remote deletion, Empty Trash and put back ask of the main window and its neighbours:
// the session, the remote view's selection, the deletion progress and confirmation sheets, the
// search window, the local backup database step, the session-log list and the session-record
// upload. ControllerDeletionHost is the one of the running program; tests install a recording
// double (tests/support/DeletionHostDouble.h). Every call is made on the main thread.
#include "app/database/LocalBackupDatabase.h"
#include "app/remote/deletion/TavDeletion.h"
#include "app/session/SessionAccount.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QWidget;

namespace remote {

class DeletionHost {
 public:
  virtual ~DeletionHost() = default;

  // ---- Session ----
  virtual SessionAccount& account() = 0;
  virtual QString pathForApplicationFile(int id) const = 0;
  virtual bool isJobsInProgress() = 0;
  virtual bool isSyncRunning() = 0;
  // ---- Sync's deletion (the Sync command's part) ----
  // The folders chosen for the Sync, and the selection saved before its deletion list.
  virtual QStringList syncFolders() = 0;
  virtual QStringList savedSyncSelection() = 0;
  // Ends the Sync: its deletion sheet closes, its flag, deletion status and total size reset.
  virtual void endSync() = 0;
  // Stops the SSL tunnel this program started (its own pid file and configuration).
  virtual void stopTunnel() = 0;
  // The storage-service account uses the default key (no key option then).
  virtual bool isDefaultKeySet() = 0;
  // A private-key account's plain-key session file for one tool run (removed after it).
  virtual QString pvtKeySessionFile() = 0;
  virtual QString proxyArgument() = 0;
  // The storage-service tool: the account's tool path, the same for every host (a benchmark
  // points it at the stand-in tool).
  virtual QString transferToolPath() { return account().executerPath(); }
  virtual void cleanupLogFiles() = 0;
  virtual void createApplicationFolders() = 0;

  // ---- Remote view ----
  // The path of the remote view's selected row; empty when none.
  virtual QString selectedRemotePath() = 0;
  // The ticked remote items (fetchItemsSelectedForRestore).
  virtual QStringList tickedRemotePaths() = 0;
  // The confirmation list shows the machine-name folder (else it is taken out of each path).
  virtual bool showsMachineName() = 0;
  // A remote folder's size in kilobytes through the size script; negative on failure.
  virtual double remoteFolderSizeKB(const QString& path) = 0;
  // The create-children flag of the remote tree (a deletion's cancel clears it).
  virtual void clearCreateChildrenFlag() = 0;

  // ---- Sheets of the main window ----
  // The main window the share and rename sheets open on.
  virtual QWidget* mainWindow() = 0;
  // The deletion progress sheet (deletion, Empty Trash, put back): opened with its spinner
  // running, its heading and label; closed with the spinner stopped, the Cancel button shown and
  // the heading back to "Deleting...".
  virtual void openProgressSheet(const QString& heading, const QString& label) = 0;
  virtual void setProgressLabel(const QString& label) = 0;
  virtual void closeProgressSheet() = 0;
  // The confirmation list of a multiple deletion; OK and Cancel come back through
  // RemoteDeletion::onRemoteDeletionOK and onRemoteDeletionCancel.
  virtual void openConfirmationSheet(const QString& text) = 0;
  virtual void closeConfirmationSheet() = 0;

  // ---- Search window ----
  virtual void orderOutSearchWindow() = 0;
  // Opens the search window over the main window with `text` in its field.
  virtual void showSearchWindow(const QString& text) = 0;
  // The main window's search-field text.
  virtual QString searchFieldText() = 0;
  virtual void clearSearchedItems() = 0;
  // Drops the rows of the items just deleted or put back.
  virtual void deleteFromDatasource() = 0;

  // ---- Local backup database and daemon ----
  // The deleted-items buffer (deletedFolders_); it outlives the deletion.
  virtual QByteArray& deletedItems() = 0;
  virtual void deleteFilesFromLDB(const LDBDeletionContext& context) = 0;
  virtual void notifyDaemonWithOpCode(const QString& opCode) = 0;

  // ---- Neighbours ----
  // The session-log list of the main window (reloadSessionLogs).
  virtual void reloadSessionLogs() = 0;
  // The end-of-run upload of the operation's session record (sessionLogsUploadWithOperationsDetails).
  virtual void sessionLogsUploadWithOperationsDetails(const QVariantMap& details) = 0;
  // The storage-service account's quota, fetched again by the tool.
  virtual void calculateQuota() = 0;
  // The account-upgrade page (the login window's upgradeAccount).
  virtual void upgradeAccount() = 0;
};

// What every storage-service deletion, trash purge and put back gives the tool: the proxy, the
// key of a private-key account, the transfer login and server, and the list `listFile`.
inline tavdeletion::ToolSetup tavToolSetup(DeletionHost& host, const QString& listFile) {
  tavdeletion::ToolSetup setup;
  setup.proxyArgument = host.proxyArgument();
  if (!host.isDefaultKeySet()) setup.keyFile = host.pvtKeySessionFile();
  setup.listFile = listFile;
  setup.user = host.account().currentTransferLogin();
  setup.server = host.account().currentDerivudServer();
  return setup;
}

}  // namespace remote
