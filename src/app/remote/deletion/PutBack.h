#pragma once
// Putting items of a storage-service account's trash back where they were deleted from: one run
// of the vptav tool with "--moveto-original" and "MoveFiles.txt" on a worker thread
// (RemoteToolRun), its outcome judged on the main thread, logged and uploaded as the put back's
// session record. Also the session log of a rename, which the rename sheet reports here.
//
// The put back shares the deletion's progress sheet; its Cancel arrives through
// RemoteDeletion::onCancelDeletion.
//
// Threads: every method runs on the main thread; only the tool runs on the worker.
#include "app/remote/deletion/DeletionHost.h"
#include "app/remote/deletion/RemoteToolRun.h"

#include <QObject>
#include <QStringList>

class PutBack : public QObject {
 public:
  explicit PutBack(remote::DeletionHost& host, QObject* parent = nullptr);
  ~PutBack() override;

  // The search window's put back of the chosen trash items.
  void executeMoveFromTrash(const QStringList& paths);
  // The progress sheet's Cancel while a put back runs.
  void cancel();

  // A put back runs (from its start until it was judged or cancelled).
  bool isMoveSelected() const { return isMoveSelected_; }
  // A put back moved every item asked since the flag was last cleared (the remote view is
  // listed again when the search window closes).
  bool isAnyFileMoved() const { return isAnyFileMoved_; }
  void setIsAnyFileMoved(bool on) { isAnyFileMoved_ = on; }
  bool isToolRunning() const { return tool_.isRunning(); }
  const QString& sessionFilePath() const { return sessionFilePath_; }
  void setKillPause(int milliseconds) { killPauseMs_ = milliseconds; }

  // The session log of a rename or a put back (see the .cpp); `newPath` and `error` are empty
  // for a put back's start, `error` empty after a successful rename.
  void createLogForRenameAndPutBackOperations(const QString& newPath, const QString& error);

 private:
  struct Result {
    QString error;  // standard error, else the error file's text
    QString output;
    int requested = 0;
  };
  void afterMoveCmdExecution(const Result& result);

  remote::DeletionHost& host_;
  RemoteToolRun tool_;
  int killPauseMs_ = 2000;
  QString sessionFilePath_;
  bool isMoveSelected_ = false;
  bool isAnyFileMoved_ = false;
  bool isDeleteFromSearchPanel_ = false;
};
