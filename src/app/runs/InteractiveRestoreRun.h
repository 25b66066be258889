#pragma once
// The main application's restore run on the shared restore run (run::RestoreRun): the Restore
// button (onRestoreButton) with its destination panel and writable check, the search window's
// restore (executeRestorezForSearchedItems), the preparation (executeRestore, loadRestoreDefaults),
// its session file and lines, and the ends of the walk with their lines and alert. The run's
// engines, records, errors, clock and list writer are the core's; what happens when an engine
// ends (the next chunk, retries, the end of the run) belongs to the run's end (RunEnding), which
// works on this object as its Transfer.
//
// What belongs to the main window (the remote tree's ticks, the progress window, the end-of-run
// logs, the tunnel) is asked of a Controller; the search window of a SearchPanel. Both are
// interfaces, so the run can be driven by tests and connected to the landed windows.
//
// Threads: the entry points run on the main thread. writeRestoreObjectsToFile() starts the
// writer on its own thread and returns; the writer reads the stop flags (atomics) and performs
// every window change, alert and engine start on the main thread while it waits.
#include "app/remote/tree/RemoteRequests.h"
#include "app/runs/RunAccount.h"
#include "app/runs/RunEnding.h"
#include "common/run/RestoreRun.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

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

class InteractiveRestoreRun : private run::RestoreRun::Program, public RunEnding::Transfer {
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
    virtual void killPreviousDerivudIntRsyncExecutables() = 0;
    virtual void cleanupLogFiles() = 0;
    // The cancel file says "1" (a run goes on).
    virtual void startRSyncOperation() = 0;
    // Clears the restore-set file; false (after its own sheet) for an empty selection.
    virtual bool saveRestoreSet(bool selectionEmpty) = 0;
    // The remote tree's ticks, snapshot folders replaced by their children
    // (fetchItemsSelectedForRestore, fetchChildNodesOfSnapshotFolder).
    virtual QStringList fetchItemsSelectedForRestore() = 0;
    // Snapshot paths rewritten to "<n>/<path>" (remoterequests::reConstructFilesForSnapshot); the
    // run keeps the result for its file lines and its session log.
    virtual remoterequests::RestorePaths reConstructFilesForSnapshot(const QStringList& paths) = 0;
    // ---- The progress window ----
    // Ends a pause, resets the window's fields and timers, places the window, hides the
    // bandwidth controls and makes the window 40 points shorter when they were shown (or it is
    // 345 points tall): a restore has no pause and no throttle.
    virtual void prepareProgressWindowForRestore() = 0;
    // The window's part of loadRestoreDefaults.
    virtual void resetProgressPanelForRestore() = 0;
    // The run's end starts; "Restore is in progress...", the first tab with its spinner, the
    // window in front.
    virtual void showRestoreProgressWindow() = 0;
    // The run's figures.
    virtual void showProgress(const run::RunProgress::Display& display) = 0;
    virtual void closeBackupProgressWindow() = 0;
    // ---- The run's record and its end ----
    virtual void launchStunnel() = 0;
    virtual void enablePreferencesSnapshotItemChanged() = 0;
    virtual void deleteProcessFileList() = 0;
    virtual void logFileTransferCounts() = 0;
    virtual void logoutStr() = 0;
    // Both retry counts to 0 and both retry flags off.
    virtual void resetRetries() = 0;
    // The online session record: its folder and an operation line.
    virtual void setSessionRecordPath(const QString& folder) = 0;
    virtual void appendOperationMessage(const QString& line) = 0;
    // The writer ended before writing anything (nothing found, stopped) or all chunks are written.
    virtual void restoreListWritten() = 0;
    // The writer stopped on a cancel before any engine's tool was started: no engine end will
    // come, so the run's end ends the run (as a cancelled run).
    virtual void listEndedWithoutEngine() = 0;
    // ---- What the engines' ends and errors lead to (the run's end) ----
    virtual void engineEnded(int engine) = 0;
    // A restart found no source list: the run ends with an error.
    virtual void clearTheBackupStatusDueToErrors(int engine) = 0;
    // Both engines stop as the run's end stops them.
    virtual void stopEngines() = 0;
    // The end of a run under maintenance.
    virtual void cleanUpSection() = 0;
    // The interactive trace; a program may send it elsewhere.
    virtual void trace(const QString& line);
    // A plain key file of the account for one tool run; "" when there is none.
    virtual QString pvtKeySessionFileForUser() = 0;
  };

  // The engines' call-backs come to the run itself; a test may give `engineController` to see
  // them first.
  InteractiveRestoreRun(Controller& controller, SearchPanel& searchPanel,
                        VudizuvProcessLibController* engineController = nullptr);
  ~InteractiveRestoreRun() override;
  InteractiveRestoreRun(const InteractiveRestoreRun&) = delete;
  InteractiveRestoreRun& operator=(const InteractiveRestoreRun&) = delete;

  // ---- Entry points (main thread) ----
  // The Restore button and menu command; `fromSearchPanel` for the search window's path, whose
  // selection was put in place by executeRestorezForSearchedItems.
  void onRestoreButton(bool fromSearchPanel = false);
  // The search window's restore of `paths`; the remote tree's selection stays as it was.
  void executeRestorezForSearchedItems(const QStringList& paths);
  // Prepares the progress window and the run, then starts the list writer (also the drop path).
  void executeRestore();
  void loadRestoreDefaults();
  // The run's records and clock start, then the controller shows the progress window.
  void showRestoreProgressWindow();
  // Starts the list writer's thread on `selection` (already rewritten for snapshots).
  void writeRestoreObjectsToFile(const QStringList& selection);
  // Waits for the writer's thread; on the main thread the event loop runs meanwhile.
  void waitForListWriter() { run_.waitForListWriter(); }
  // What the session log and the screen say when no file at all was dealt: `refused` names were
  // refused, or the listing failed, or the selection holds no files.
  static QString nothingRestoredText(int refused, bool enumerationFailed);

  // ---- State ----
  bool isRestoreRunning() const { return run_.isRestoreRunning(); }
  void setRestoreRunning(bool running) { run_.setRestoreRunning(running); }
  QStringList& restoreSelectedFiles() { return restoreSelectedFiles_; }
  void setRestoreSelectedFiles(const QStringList& paths) { restoreSelectedFiles_ = paths; }
  QString restoreFilePath() const { return restoreFilePath_; }
  void setRestoreFilePath(const QString& folder) { restoreFilePath_ = folder; }
  // Where the tool writes this run's files, inside the chosen folder; the run's end places them
  // (RestorePlacement). Empty when no staging folder could be made: the tool then writes into
  // the chosen folder itself.
  QString restoreStagingPath() const { return restoreStaging_; }
  bool isRestoreFromSearchPanel() const { return isRestoreFromSearchPanel_; }
  void setRestoreFromSearchPanel(bool on) { isRestoreFromSearchPanel_ = on; }
  QString sessionFilePath() const { return sessionFilePath_; }
  // Makes this operation's session file path ("<session logs>/<Restore name>") for the account
  // of the last preparation.
  QString startSessionFile();
  // "<RootUserFolder>/SessionUpload/Int", where the run's session record goes.
  QString sessionRecordFolder() const;
  // Set by Cancel, by the engines' error handling and by a full disk.
  void setBackupCancel(bool on) { run_.setCancelled(on); }
  void setUnderMaintenance(bool on) { run_.setUnderMaintenance(on); }
  void setNoSpaceLeft(bool on) { run_.setNoSpaceLeft(on); }
  void setFilesEnumerationDone(bool on) { run_.setFilesEnumerationDone(on); }
  qint64 totalFileCount() const { return run_.totalFileCount(); }
  void setTotalRestoreFileSize(double bytes) { run_.setTotalRestoreFileSize(bytes); }
  const run::RestoreListWriter::Result& listResult() const { return run_.listResult(); }
  bool hasRunningEngine() { return run_.hasRunningEngine(); }
  // The progress window's elapsed time ticks.
  bool isElapsedClockActive() const { return run_.isClockRunning(); }

  // Sets up the engine pair for a restore into `restoreFilePath_` (paths, account, tunnel) and
  // writes the run's key file; used by executeRestore and the version restore.
  void prepareEngines(const Account& account, bool tunnel);
  // Writes a line to the interactive session log and to this run's session file. A file the
  // tool names in the staging folder (its error lines) is named where it belongs, in the chosen
  // folder: the staging folder is gone when the run has ended.
  void sessionLine(const QString& line) override;
  // Adds a line to this run's online session record (the staging folder named as above).
  void operationMessage(const QString& line) override;
  // A file the tool reported whole: told at once when the tool writes into the chosen folder
  // itself; with a staging folder it waits there, and is told only once the run's end has put it
  // in place (RunEnding), so what the session log and the online record name as restored is what
  // lies in the chosen folder, whether the run ends, is cancelled, fails or is killed.
  void restoredFile(const QString& path, const QString& line, const QString& message) override;

  // ---- RunEnding::Transfer ----
  run::EnginePair& engines() override { return run_.engines(); }
  run::RunProgress& progress() override { return run_.progress(); }
  run::EngineErrors& errors() override { return run_.errors(); }
  bool isBackupRunning() override { return run_.isRestoreRunning(); }
  void setBackupRunning(bool running) override { run_.setRestoreRunning(running); }
  bool isListWriterRunning() const override { return run_.isListWriterRunning(); }
  bool filesEnumerationDone() const override { return run_.filesEnumerationDone(); }
  // A cancel: the list writer stops at its next file as well.
  void setFilesEnumerationDone() override;
  bool filesEnumerationComplete() const override { return run_.filesEnumerationComplete(); }
  void processLoadSharingForEngine(int engine) override { run_.engines().restart(engine); }
  void stopElapsedClock() override { run_.stopClock(); }
  QList<RunEnding::RestoredFile> takeRestoredFiles() override { return std::exchange(restoredFiles_, {}); }
  void writeRestoredFile(const RunEnding::RestoredFile& file) override;

 private:
  void logRestoreSet(const QStringList& selection);
  // `line` with a path in the staging folder written as the same path in the chosen folder.
  QString inChosenFolder(const QString& line) const;

  // run::RestoreRun::Program
  void trace(const QString& line) override { controller_.trace(line); }
  void listStarting(const QStringList& selection) override;
  void stoppedByCancel() override;
  void stoppedByMaintenance() override;
  void nothingFound(bool enumerationFailed) override;
  void listWritten() override { controller_.restoreListWritten(); }
  void alert(const QString& text) override;
  QString createKeyFile() override { return controller_.pvtKeySessionFileForUser(); }
  void removeKeyFile(const QString& path) override;
  void showProgress(const run::RunProgress::Display& display) override { controller_.showProgress(display); }
  void engineEnded(int engine) override { controller_.engineEnded(engine); }
  void sourceListMissing(int engine) override { controller_.clearTheBackupStatusDueToErrors(engine); }
  void closeBackupProgressWindow() override { controller_.closeBackupProgressWindow(); }
  void stopEnginesForErrors() override { controller_.stopEngines(); }
  void cleanUpSection() override { controller_.cleanUpSection(); }
  void accountEnded() override;

  Controller& controller_;
  SearchPanel& searchPanel_;
  Account account_;
  remoterequests::RestorePaths snapshots_;

  QStringList restoreSelectedFiles_;
  QString restoreFilePath_;
  QString restoreStaging_;
  QList<RunEnding::RestoredFile> restoredFiles_;  // reported whole, waiting in the staging folder
  QString sessionFilePath_;
  bool isRestoreFromSearchPanel_ = false;
  run::RestoreRun run_;
};

}  // namespace runs
