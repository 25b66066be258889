#pragma once
// What the remote deletion, Empty Trash and put back ask of the main window and its neighbours:
// the session, the remote view's selection, the deletion progress and confirmation sheets, the
// search window, the local backup database step, the session-log list and the session-record
// upload. ControllerDeletionHost is the one of the running program; tests install a recording
// double. Every call is made on the main thread; every default does nothing.
#include "app/database/LocalBackupDatabase.h"
#include "app/main/SessionAccount.h"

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
  virtual bool isJobsInProgress() { return false; }
  virtual bool isSyncRunning() { return false; }
  // ---- Sync's deletion (the Sync command's part) ----
  // The folders chosen for the Sync, and the selection saved before its deletion list.
  virtual QStringList syncFolders() { return {}; }
  virtual QStringList savedSyncSelection() { return {}; }
  // Ends the Sync: its deletion sheet closes, its flag, deletion status and total size reset.
  virtual void endSync() {}
  // Stops the SSL tunnel this program started (its own pid file and configuration).
  virtual void stopTunnel() {}
  // The storage-service account uses the default key (no key option then).
  virtual bool isDefaultKeySet() { return true; }
  // A private-key account's plain-key session file for one tool run (removed after it).
  virtual QString pvtKeySessionFile() { return {}; }
  virtual QString proxyArgument() { return {}; }
  // The storage-service tool (the account's tool path).
  virtual QString transferToolPath() { return account().executerPath(); }
  virtual void cleanupLogFiles() {}
  virtual void createApplicationFolders() {}

  // ---- Remote view ----
  // The path of the remote view's selected row; empty when none.
  virtual QString selectedRemotePath() { return {}; }
  // The ticked remote items (fetchItemsSelectedForRestore).
  virtual QStringList tickedRemotePaths() { return {}; }
  // The confirmation list shows the machine-name folder (else it is taken out of each path).
  virtual bool showsMachineName() { return false; }
  // A remote folder's size in kilobytes through the size script; negative on failure.
  virtual double remoteFolderSizeKB(const QString& path) { return -1; }
  // The create-children flag of the remote tree (a deletion's cancel clears it).
  virtual void clearCreateChildrenFlag() {}

  // ---- Sheets of the main window ----
  // The main window the share and rename sheets open on.
  virtual QWidget* mainWindow() { return nullptr; }
  // The deletion progress sheet (deletion, Empty Trash, put back): opened with its spinner
  // running, its heading and label; closed with the spinner stopped, the Cancel button shown and
  // the heading back to "Deleting...".
  virtual void openProgressSheet(const QString& heading, const QString& label) {}
  virtual void setProgressLabel(const QString& label) {}
  virtual void closeProgressSheet() {}
  // The confirmation list of a multiple deletion; OK and Cancel come back through
  // RemoteDeletion::onRemoteDeletionOK and onRemoteDeletionCancel.
  virtual void openConfirmationSheet(const QString& text) {}
  virtual void closeConfirmationSheet() {}

  // ---- Search window ----
  virtual void orderOutSearchWindow() {}
  // Opens the search window over the main window with `text` in its field.
  virtual void showSearchWindow(const QString& text) {}
  // The main window's search-field text.
  virtual QString searchFieldText() { return {}; }
  virtual void clearSearchedItems() {}
  // Drops the rows of the items just deleted or put back.
  virtual void deleteFromDatasource() {}

  // ---- Local backup database and daemon ----
  // The deleted-items buffer (mDeletedFolders); it outlives the deletion.
  virtual QByteArray& deletedItems() = 0;
  virtual void deleteFilesFromLDB(const LDBDeletionContext& context) {}
  virtual void notifyDaemonWithOpCode(const QString& opCode) {}

  // ---- Neighbours ----
  // The session-log list of the main window (reloadSessionLogs).
  virtual void reloadSessionLogs() {}
  // The end-of-run upload of the operation's session record (sessionLogsUploadWithOperationsDetails).
  virtual void sessionLogsUploadWithOperationsDetails(const QVariantMap& details) {}
  // The storage-service account's quota, fetched again by the tool.
  virtual void calculateQuota() {}
  // The account-upgrade page (the login window's upgradeAccount).
  virtual void upgradeAccount() {}
};

}  // namespace remote
