#pragma once
// The main application's restore run, up to the start of its engines: the Restore button
// (OnRestoreButton) with its destination panel and writable check, the search window's restore
// (executeRestorezForSearchedItems), the preparation (ExecuteRestore, loadRestoreDefaults) and the
// restore list writer's thread (writeRestoreObjectsToFile), which expands the selected folders on
// the server (RestoreEnumerator) and writes the chunk files (RestoreListWriter).
//
// The engines are the run core's pair (run::EnginePair), shared with the backup run: this run
// sets them to the restore direction and starts each with its first chunk; what happens when an
// engine ends (the next chunk, retries, the end of the run) belongs to the run's end, which
// reaches this run's flags through the setters below.
//
// What belongs to the main window (the remote tree's ticks, the progress window, the end-of-run
// logs, the tunnel) is asked of a Controller; the search window of a SearchPanel. Both are
// interfaces, so the run can be driven by tests and connected to the landed windows.
//
// Threads: the entry points run on the main thread. writeRestoreObjectsToFile() starts the
// writer on its own thread and returns; the writer reads the stop flags (atomics) and performs
// every window change, alert and engine start on the main thread while it waits.
#include "app/remote/RemoteRequests.h"
#include "app/runs/RestoreEnumerator.h"
#include "app/runs/RunAccount.h"
#include "app/runs/RestoreListWriter.h"
#include "common/run/EnginePair.h"
#include "common/run/ListWriterThread.h"

#include <QString>
#include <QStringList>

#include <atomic>

class QWidget;

namespace runs {

// The search window as a restore sees it.
class SearchPanel {
 public:
  virtual ~SearchPanel() = default;
  // Shows the search panel over `window` with `searchString` in its field.
  virtual void orderFrontSearchPanelForWindow(QWidget* window, const QString& searchString) = 0;
  // Hides the search panel.
  virtual void orderOutPrefsPanel() = 0;
};

class InteractiveRestoreRun : public RestoreListWriter::Host, public RestoreEnumerator::Host {
 public:
  // The signed-in account as a restore uses it.
  using Account = RunAccount;

  class Controller {
   public:
    virtual ~Controller() = default;
    virtual bool isJobsInProgress() = 0;
    virtual Account account() = 0;
    virtual QWidget* mainWindow() = 0;
    // ---- The Restore button ----
    virtual void killPreviousDerivudIntRsyncExcutables() = 0;
    virtual void cleanupLogFiles() = 0;
    // The cancel file says "1" (a run goes on).
    virtual void startRSyncOperation() = 0;
    // Clears the restore-set file; false (after its own sheet) for an empty selection.
    virtual bool saveRestoreSet(bool selectionEmpty) = 0;
    // The remote tree's ticks, snapshot folders replaced by their children
    // (fetchItemsSelectedForRestore, fetchChildNodesOfSnapshotFolder).
    virtual QStringList fetchItemsSelectedForRestore() = 0;
    // Snapshot paths rewritten to "<n>/<path>" (the remote views' reConstructFilesForSnapshot).
    virtual remoterequests::RestorePaths reConstructFilesForSnapshot(const QStringList& paths) = 0;
    // ---- The progress window ----
    // Ends a pause, resets the window's fields and timers, places the window, hides the
    // bandwidth controls and makes the window 40 points shorter when they were shown (or it is
    // 345 points tall): a restore has no pause and no throttle.
    virtual void prepareProgressWindowForRestore() = 0;
    // The window's part of loadRestoreDefaults.
    virtual void resetProgressPanelForRestore() = 0;
    // "Restore is in progress...", the first tab with its spinner, the window in front.
    virtual void showRestoreProgressWindow() = 0;
    virtual void closeBackupProgressWindow() = 0;
    // ---- The run's record and its end ----
    virtual void launchStunnel() = 0;
    virtual void enablePreferencesSnapshotItemChanged() = 0;
    virtual void deleteProcessFileList() = 0;
    virtual void logFileTransferCounts() = 0;
    virtual void logoutStr() = 0;
    // Both retry counts to 0 and both retry flags off.
    virtual void resetRetries() = 0;
    // Failed transfers so far (mFailureCount).
    virtual int failureCount() = 0;
    // The online session record: its folder and an operation line.
    virtual void setSessionRecordPath(const QString& folder) = 0;
    virtual void appendOperationMessage(const QString& line) = 0;
    // The writer ended before writing anything (nothing found, stopped) or all chunks are written.
    virtual void restoreListWritten() = 0;
    // The interactive trace; a program may send it elsewhere.
    virtual void trace(const QString& line);
    // A plain key file of the account for one tool run; "" when there is none.
    virtual QString pvtKeySessionFileForUser() = 0;
  };

  InteractiveRestoreRun(Controller& controller, SearchPanel& searchPanel, run::EnginePair& engines);
  ~InteractiveRestoreRun() override;
  InteractiveRestoreRun(const InteractiveRestoreRun&) = delete;
  InteractiveRestoreRun& operator=(const InteractiveRestoreRun&) = delete;

  // ---- Entry points (main thread) ----
  // The Restore button and menu command; `fromSearchPanel` for the search window's path, whose
  // selection was put in place by executeRestorezForSearchedItems.
  void OnRestoreButton(bool fromSearchPanel = false);
  // The search window's restore of `paths`; the remote tree's selection stays as it was.
  void executeRestorezForSearchedItems(const QStringList& paths);
  // Prepares the progress window and the run, then starts the list writer (also the drop path).
  void ExecuteRestore();
  void loadRestoreDefaults();
  // Starts the list writer's thread on `selection` (already rewritten for snapshots).
  void writeRestoreObjectsToFile(const QStringList& selection);
  // Waits for the writer's thread; on the main thread the event loop runs meanwhile.
  void waitForListWriter();

  // ---- State ----
  bool isRestoreRunning() const { return isRestore_; }
  void setRestoreRunning(bool running) { isRestore_ = running; }
  QStringList& restoreSelectedFiles() { return mRestoreSelectedFiles; }
  void setRestoreSelectedFiles(const QStringList& paths) { mRestoreSelectedFiles = paths; }
  QString restoreFilePath() const { return mRestoreFilePath; }
  void setRestoreFilePath(const QString& folder) { mRestoreFilePath = folder; }
  bool isRestoreFromSearchPanel() const { return mIsRestoreFromSearchPanel; }
  void setRestoreFromSearchPanel(bool on) { mIsRestoreFromSearchPanel = on; }
  QString sessionFilePath() const { return mSessionFilePath; }
  // Makes this operation's session file path ("<session logs>/<Restore name>") for the account
  // of the last preparation.
  QString startSessionFile();
  // "<RootUserFolder>/SessionUpload/Int", where the run's session record goes.
  QString sessionRecordFolder() const;
  // Set by Cancel, by the engines' error handling and by a full disk.
  void setBackupCancel(bool on) { mIsBackupCancel = on; }
  void setUnderMaintenance(bool on) { mAccountUnderMaintananceErrFlag = on; }
  void setNoSpaceLeft(bool on) { mNOSpaceLeft = on; }
  bool filesEnumerationDone() const { return mFilesEnumerationDone; }
  bool filesEnumerationComplete() const { return mFilesEnumerationComplete; }
  void setFilesEnumerationDone(bool on) { mFilesEnumerationDone = on; }
  qint64 totalFileCount() const { return mTotalFileCount; }
  double totalRestoreFileSize() const { return mTotalRestoreFileSize; }
  void setTotalRestoreFileSize(double bytes) { mTotalRestoreFileSize = bytes; }
  const RestoreListWriter::Result& listResult() const { return listResult_; }
  run::EnginePair& engines() { return engines_; }

  // Sets up the engine pair for a restore into `mRestoreFilePath` (paths, account, tunnel) and
  // writes the run's key file; used by ExecuteRestore and the version restore.
  void prepareEngines(const Account& account, bool tunnel);
  // Writes a line to the interactive session log and to this run's session file.
  void sessionLine(const QString& line) override;
  // Adds a line to this run's online session record.
  void operationMessage(const QString& line) { controller_.appendOperationMessage(line); }

  // ---- RestoreListWriter::Host (the writer's thread) ----
  bool isCancelled() override { return mIsBackupCancel; }
  bool isUnderMaintenance() override { return mAccountUnderMaintananceErrFlag; }
  bool isNoSpaceLeft() override { return mNOSpaceLeft; }
  bool isRemoteDirectory(const QString& path) override;
  double remoteFileSize(const QString& path) override;
  RestoreEnumerator::Result expandFolder(const QString& folder) override;
  void startEngine(int engine, const QString& chunkPath) override;
  void trace(const QString& line) override { controller_.trace(line); }
  void totalsChanged(qint64 files, double bytes) override;

  // ---- RestoreEnumerator::Host ----
  void alert(const QString& text) override;
  QString createKeyFile() override;
  void removeKeyFile(const QString& path) override;
  bool shouldStop() override { return mIsBackupCancel; }

 private:
  void runListWriter(QStringList selection);
  void logRestoreSet(const QStringList& selection);
  void stopAfterCancel();
  void stopForMaintenance();
  void finishWithNothingFound(bool enumerationFailed);
  void stopEnginesForRestore();

  Controller& controller_;
  SearchPanel& searchPanel_;
  run::EnginePair& engines_;
  Account account_;
  remoterequests::RestorePaths snapshots_;

  QStringList mRestoreSelectedFiles;
  QString mRestoreFilePath;
  QString mSessionFilePath;
  bool mIsRestoreFromSearchPanel = false;
  std::atomic<bool> isRestore_{false};
  std::atomic<bool> mIsBackupCancel{false};
  std::atomic<bool> mAccountUnderMaintananceErrFlag{false};
  std::atomic<bool> mNOSpaceLeft{false};
  std::atomic<bool> mFilesEnumerationDone{false};
  std::atomic<bool> mFilesEnumerationComplete{false};
  std::atomic<qint64> mTotalFileCount{0};
  std::atomic<double> mTotalRestoreFileSize{0};

  run::ListWriterThread writer_;
  RestoreListWriter::Result listResult_;
};

}  // namespace runs
