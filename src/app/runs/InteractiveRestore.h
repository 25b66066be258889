#pragma once
// The restore run and the version history in the running program: the restore's own engine pair,
// the restore run on it, its RestoreTransfer and the RunEnding over that transfer (a second end
// beside the backup's), and the version history window. It answers the run's and the version
// history's questions from the main window controller, the remote tree (its ticks and selected
// row) and the progress panel of the interactive runs; the search window is reached through the
// runs' RunEndingSearch.
//
// The restore engines report to it directly (it is their controller).
//
// Main thread only.
#include "app/runs/InteractiveRestoreRun.h"
#include "app/runs/RestoreTransfer.h"
#include "app/runs/RunEnding.h"
#include "app/runs/RunEndingHooks.h"
#include "app/runs/RunEndingSearch.h"
#include "app/runs/VersionHistory.h"
#include "common/run/EnginePair.h"

#include <QPointer>

class RemoteFileTree;
class ZedividivoRidController;

namespace runs {

class InteractiveRuns;

class InteractiveRestore : public InteractiveRestoreRun::Controller,
                           public VersionHistoryController::Controller,
                           public VudizuvProcessLibController {
 public:
  // The restore engines report to this object; `neighbours` and `search` are the main window's
  // side of a run's end and the search window with Sync, shared with the backup.
  InteractiveRestore(ZedividivoRidController* controller, InteractiveRuns& runs, RunEnding::Neighbours& neighbours,
                     RunEndingSearch& search);
  ~InteractiveRestore() override;
  InteractiveRestore(const InteractiveRestore&) = delete;
  InteractiveRestore& operator=(const InteractiveRestore&) = delete;

  // The remote tree whose ticks a restore takes and whose selected row the version history
  // lists.
  void setRemoteTree(RemoteFileTree* tree);

  InteractiveRestoreRun& run() { return run_; }
  VersionHistoryController& versionHistory() { return versionHistory_; }
  RunEnding& ending() { return ending_; }
  RestoreTransfer& transfer() { return transfer_; }
  run::EnginePair& engines() { return engines_; }

  // ---- VudizuvProcessLibController: the restore engines' call-backs ----
  void processFinishedOfEngine(VudizuvProcessLib* engine) override;
  void getError(const QString& text, VudizuvProcessLib* engine) override;
  void updateProgress(const QString& text, VudizuvProcessLib* engine) override;
  bool hasRunningEngine();

  // ---- InteractiveRestoreRun::Controller ----
  bool isJobsInProgress() override;
  InteractiveRestoreRun::Account account() override;
  QWidget* mainWindow() override;
  void killPreviousDerivudIntRsyncExcutables() override;
  void cleanupLogFiles() override;
  void startRSyncOperation() override;
  bool saveRestoreSet(bool selectionEmpty) override;
  QStringList fetchItemsSelectedForRestore() override;
  remoterequests::RestorePaths reConstructFilesForSnapshot(const QStringList& paths) override;
  void prepareProgressWindowForRestore() override;
  void resetProgressPanelForRestore() override;
  void showRestoreProgressWindow() override;
  void closeBackupProgressWindow() override { hooks_.closeBackupProgressWindow(); }
  void launchStunnel() override;
  void enablePreferencesSnapshotItemChanged() override;
  void deleteProcessFileList() override;
  void logFileTransferCounts() override { hooks_.logFileTransferCounts(); }
  void logoutStr() override { hooks_.logoutStr(); }
  void resetRetries() override { hooks_.resetRetries(); }
  int failureCount() override;
  void setSessionRecordPath(const QString& folder) override;
  void appendOperationMessage(const QString& line) override;
  void restoreListWritten() override;
  QString pvtKeySessionFileForUser() override;

  // ---- VersionHistoryController::Controller ----
  QString selectedRemotePath() override;
  bool isDefaultKeySet() override;

 private:
  // The end-of-run hooks of the restore's records and errors: the figures go to the progress
  // panel, a restore has no quota to exceed.
  class Hooks : public RunEndingHooks {
   public:
    explicit Hooks(InteractiveRuns& runs) : runs_(runs) {}
    bool isQuotaExceeded() override { return false; }
    void showProgress(const run::RunProgress::Display& display) override;
    void operationMessage(const QString& line) override;
    // A restore backs nothing up, so it has no thumbnails to make.
    void backedUpFile(const QString&) override {}

   private:
    InteractiveRuns& runs_;
  };

  // The restore engines' starts: their traces, and the end of a run whose next list is missing.
  class PairHost : public run::EnginePair::Host {
   public:
    explicit PairHost(InteractiveRestore& restore) : restore_(restore) {}
    void trace(const QString& line) override { restore_.trace(line); }
    // Only backup chunks are tested against the quota.
    void checkQuotaBeforeStart(int) override {}
    // The restore's clock runs from the start of the run (RestoreTransfer::startRun).
    void startClockIfStopped() override {}
    void sourceListMissing(int engine) override { restore_.hooks_.clearTheBackupStatusDueToErrors(engine); }

   private:
    InteractiveRestore& restore_;
  };

  ZedividivoRidController* controller_;
  InteractiveRuns& runs_;
  RunEnding::Neighbours& neighbours_;
  QPointer<RemoteFileTree> tree_;
  PairHost pairHost_{*this};
  run::EnginePair engines_;
  Hooks hooks_;
  InteractiveRestoreRun run_;
  RestoreTransfer transfer_;
  RunEnding ending_;
  VersionHistoryController versionHistory_;
};

}  // namespace runs
