#pragma once
// Deleting items of the account from the remote view and the search window, emptying the trash
// and deleting from it for good, with the progress sheet's Cancel for all of them (and for the
// put back, which shares the sheet).
//
// Classic accounts delete through the delete scripts: the single-path request of the context
// menu, or the numbered batches of a confirmed selection, sent one at a time on the main thread
// (ClassicDeletion). Storage-service accounts delete through the vptav tool, run once on a worker
// thread with "DeleteFiles.txt" (RemoteToolRun); its outcome is judged on the main thread. Either
// way what the service reports deleted reaches the deleted-items buffer, which the local backup
// database step applies before the daemon is told "delt".
//
// Threads: every method runs on the main thread; only the tool runs on the worker.
#include "app/remote/deletion/ClassicDeletion.h"
#include "app/remote/deletion/DeletionHost.h"
#include "app/remote/deletion/RemoteToolRun.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

class PutBack;

class RemoteDeletion : public QObject {
 public:
  // The session-log codes of constructSessionFileNameForOperation.
  enum SessionLog { DeleteLog = 4, SyncLog = 6, EmptyTrashLog = 8, DeleteForeverLog = 10 };

  RemoteDeletion(remote::DeletionHost& host, PutBack* putBack = nullptr, QObject* parent = nullptr);
  ~RemoteDeletion() override;

  // ---- Single deletion (the remote view's "Delete") ----
  // Asks "Deleting" on the main window and goes on with deleteSheetDidEnd.
  void deleteRemoteFolder();
  // The end of the "Deleting" sheet (its "Delete" context): `yes` deletes the remote view's
  // selected item, else nothing happens.
  void deleteSheetDidEnd(bool yes);
  // The single request of a classic account. With no path during a multiple deletion, the first
  // selected path.
  void callDeleteCGI(const QString& path);

  // ---- Multiple deletion ----
  // `fromView`: the ticked items of the remote view; else the selection the search window left.
  void onRemoteMultipleDeletions(bool fromView);
  // The search window's Delete.
  void executeDeleteForSearchedItems(const QStringList& paths);
  void onRemoteDeletionOK();
  void onRemoteDeletionCancel();
  // Sync's list sheet was confirmed: `paths` are deleted as a Sync deletion (asked once more,
  // logged in the Sync session log); they go to the trash like the remote view's deletions.
  void deleteForSync(const QStringList& paths);

  // ---- Storage-service accounts ----
  // Runs the tool's delete (or, with the trash view shown, delete-for-good) for `paths`.
  void deleteTAVFiles(const QStringList& paths);
  // The search window's Empty Trash, with the trash listing it made: every listed item is
  // deleted for good.
  void emptyTrashFromSearch(const QStringList& trashPaths);
  void setIsTrashSelected(bool on) { isTrashSelected_ = on; }
  void setIsEmptyTrashSelected(bool on) { isEmptyTrashSelected_ = on; }
  void setIsSearchingToEmptyTrash(bool on) { isSearchingToEmptyTrash_ = on; }
  // The trash listing met "account is under maintenance" and cancelled.
  void setAccUnderMaintenanceOnEmptyTrash(bool on) { isAccUnderMaintenanceOnEmptyTrash_ = on; }

  // ---- Both ----
  // Lowers the stored used quota by the size of the item at `path`.
  void updateDeletionProgress(const QString& path);
  // The progress sheet's Cancel: stops the running deletion, Empty Trash or put back.
  void onCancelDeletion();

  // ---- State ----
  // A deletion is on its way (Disconnect waits for it).
  bool isDeletionInProgress() const { return isDeletionOfTavFilesInProgress_ || classic_.isRunning(); }
  const QStringList& selectedFiles() const { return restoreSelectedFiles_; }
  const QString& sessionFilePath() const { return sessionFilePath_; }
  bool isMultipleFileDeletion() const { return isMultipleFileDeletion_; }
  bool isDeleteFromSearchPanel() const { return isDeleteFromSearchPanel_; }
  bool isTrashShown() const { return isTrashSelected_; }
  // Empty Trash was chosen and not cancelled (its trash listing may still hand over its items).
  bool isEmptyTrashUnderWay() const { return isEmptyTrashSelected_ && !deletionCancel_; }
  bool isToolRunning() const { return tool_.isRunning(); }
  // How long Cancel lets a killed tool go before it goes on (2 s; tests shorten it).
  void setKillPause(int milliseconds) { killPauseMs_ = milliseconds; }

  // The session log of an operation: named by its code, opened with the log-in line.
  static QString startSessionLog(remote::DeletionHost& host, int code);

 private:
  LDBDeletionContext context() const;
  void applyDeletedItems();
  void deleteFiles();
  void refuseSelection();
  void onClassicEnd(const ClassicDeletion::Outcome& outcome);
  void classicFinished();
  void classicFailed(int errorCode);
  void judgeTavRun(const RemoteToolRun::Outcome& outcome);
  void bringBackSearchWindow();
  void cancelDeletion();
  void cancelEmptyTrash();
  // Runs `then` once a killed tool had its pause, without blocking the event loop.
  void afterKillPause(std::function<void()> then);
  void toSessionAndFile(const QString& line) const;

  remote::DeletionHost& host_;
  PutBack* putBack_;
  ClassicDeletion classic_;
  RemoteToolRun tool_;
  int killPauseMs_ = 2000;

  QStringList restoreSelectedFiles_;
  QString sessionFilePath_;
  QString singlePath_;  // the item of the classic single deletion in flight
  bool isMultipleFileDeletion_ = false;
  bool isDeleteFromSearchPanel_ = false;
  bool deletionCancel_ = false;
  bool isDeleteComplete_ = true;
  bool isDeletionOfTavFilesInProgress_ = false;
  bool isTrashSelected_ = false;
  bool isEmptyTrashSelected_ = false;
  bool isSearchingToEmptyTrash_ = false;
  bool isAccUnderMaintenanceOnEmptyTrash_ = false;
};
