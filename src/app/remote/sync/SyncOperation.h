#pragma once
// The Sync command: deletes from the account what is no longer on this computer, for folders the
// user selected in the remote tree. An alert window explains it; on Continue a worker thread asks
// the server folder by folder which stored entries have no local counterpart (classic accounts: a
// dry run of the transfer tool; storage-service accounts: the tool's search and a local test),
// then a list sheet offers them, and its Sync button hands them to the remote deletion.
//
// Threads: onSync, Continue, the sheets and cancelSyncOperation run on the main thread; the
// finders run on the worker thread, which hands every window change to the main thread. The
// cancel flag is an atomic; the waits between attempts follow platform::Clock.
#include "app/remote/sync/SyncLists.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

class SessionAccount;
class VPCommandExecuter;

class SyncOperation : public QObject {
  Q_OBJECT
 public:
  // What Sync asks of the main window controller and its other parts (the main application's
  // SyncHost, app/remote/SearchAndSync.cpp).
  class Host {
   public:
    virtual ~Host() = default;
    virtual const SessionAccount& account() const = 0;
    virtual QString executerPath() const = 0;
    virtual QString pathForApplicationFile(int id) const = 0;
    virtual bool isJobsInProgress() = 0;
    virtual bool isDefaultKeySet() = 0;
    virtual QString pvtKeySessionFileForUser() = 0;
    virtual QString proxyArgument() = 0;
    // The remote tree: whether it shows items, and its selected paths.
    virtual bool remoteTreeHasItems() = 0;
    virtual QStringList selectedRemotePaths() = 0;
    // The children of a top-level folder of the tree (listed from the server when not loaded).
    virtual QStringList childrenOfRemoteFolder(const QString& path) = 0;
    // Whether a remote path names a folder: what the listings recorded of it (KVUtility).
    virtual bool isRemoteDirectory(const QString& path);
    virtual QWidget* mainWindow() = 0;
    // The SSL tunnel of classic accounts: started before a dry run through it, stopped after a
    // failure and at the end.
    virtual void launchStunnel() = 0;
    virtual void cleanExecutables() = 0;
    // The progress sheet of the runs with the caption "Sync is in progress...", and its end.
    virtual void showProgressSheet(const QString& caption) = 0;
    virtual void closeBackupProgressWindow() = 0;
    // The remote deletion of the found paths (its last confirmation, its Sync session log).
    virtual void deleteForSync(const QStringList& paths) = 0;
    // Whether machine names are shown in the remote tree.
    virtual bool shouldDisplayMachineName() = 0;
  };

  explicit SyncOperation(std::unique_ptr<Host> host, QObject* parent = nullptr);
  ~SyncOperation() override;

  // The menu and toolbar action: the alert window, then Continue or Close.
  void onSync();
  // Continue of the alert window: the progress sheet and the worker.
  void onSyncAlertContinue();
  void onSyncAlertClose();
  // Cancel of the progress sheet while a Sync runs.
  void cancelSyncOperation();
  void initSyncOperation();
  // The deletion of what Sync found ended, was refused or cancelled: the Sync is over.
  void endSync();

  bool isSyncRunning() const { return isSyncOperation_; }
  bool isCanceled() const { return isSyncCanceled_; }
  // The local counterpart of a remote folder: the multiple-Mac folder's local path, or the path.
  QString localPathFor(const QString& remotePath) const;
  QString mpcName() const;
  bool isDescendantOfMultipleMacFolder(const QString& path, QString* localPath) const;

  // The alert window's rows and whether Continue is offered (after onSync read the selection).
  const QStringList& alertRows() const { return alertRows_; }
  bool isContinueOffered() const { return continueOffered_; }
  const QStringList& selection() const { return restoreSelectedFiles_; }
  // What the last Sync found (the list sheet's lines are these, machine names removed).
  const QStringList& foundPaths() const { return foundPaths_; }
  QString listSheetText() const;
  // The finder for one folder, on the caller's thread (the worker runs it for each folder).
  QStringList prepareSyncList(const QString& remoteFolder);
  void setLocalSide(synclists::LocalSide side) { local_ = std::move(side); }

 Q_SIGNALS:
  // The worker ended: its result sheet was shown (or it was cancelled).
  void syncFinished();

 private:
  bool isTAV() const;
  void initializeSyncFlags();
  void performSync();
  void syncSelectedFolder(QStringList found);
  std::optional<QStringList> runRSyncForPath(const QString& remoteFolder);
  std::optional<QStringList> runTAVSyncForPath(const QString& remoteFolder);
  void alertOnMain(const QString& message);

  std::unique_ptr<Host> host_;
  synclists::LocalSide local_ = synclists::LocalSide::fileSystem();
  QStringList restoreSelectedFiles_;
  QStringList alertRows_;
  bool continueOffered_ = false;
  bool isDirectorySelected_ = false;
  bool isMirrorPathPresent_ = false;
  std::atomic<bool> isSyncOperation_{false};
  std::atomic<bool> isSyncCanceled_{false};
  std::atomic<bool> accountUnderMaintenanceErrFlag_{false};
  std::atomic<bool> isSSL_{false};
  QStringList foundPaths_;
  std::mutex engineMutex_;
  std::shared_ptr<VPCommandExecuter> tavEngine_;
};
