#pragma once
// The restore run and the version history in the running program: the restore run (with its own
// engine pair), the RunEnding over it (a second end beside the backup's), and the version
// history window. It answers the run's and the version history's questions from the session and
// the main window, the remote tree (its ticks and selected row) and the progress panel of the
// interactive runs; the search window is reached through the
// runs' RunEndingSearch.
//
// The restore engines report to the restore run; their ends reach the ending through this object.
//
// Main thread only.
#include "app/runs/InteractiveRestoreRun.h"
#include "app/runs/RunEnding.h"
#include "app/runs/RunEndingHooks.h"
#include "app/runs/RunEndingSearch.h"
#include "app/runs/VersionHistory.h"

#include <QPointer>

class RemoteFileTree;
namespace session {
class RunsWindow;
class Session;
}  // namespace session

namespace runs {

class InteractiveRuns;

class InteractiveRestore : public InteractiveRestoreRun::Controller, public VersionHistoryController::Controller {
 public:
  // `neighbours` and `search` are the main window's side of a run's end and the search window
  // with Sync, shared with the backup.
  InteractiveRestore(session::Session& session, session::RunsWindow& window, InteractiveRuns& runs,
                     RunEnding::Neighbours& neighbours, RunEndingSearch& search);
  ~InteractiveRestore() override;
  InteractiveRestore(const InteractiveRestore&) = delete;
  InteractiveRestore& operator=(const InteractiveRestore&) = delete;

  // The remote tree whose ticks a restore takes and whose selected row the version history
  // lists.
  void setRemoteTree(RemoteFileTree* tree);

  InteractiveRestoreRun& run() { return run_; }
  VersionHistoryController& versionHistory() { return versionHistory_; }
  RunEnding& ending() { return ending_; }
  run::EnginePair& engines() { return run_.engines(); }
  bool hasRunningEngine() { return run_.hasRunningEngine(); }

  // ---- InteractiveRestoreRun::Controller ----
  bool isJobsInProgress() override;
  InteractiveRestoreRun::Account account() override;
  QWidget* mainWindow() override;
  void killPreviousDerivudIntRsyncExecutables() override;
  void cleanupLogFiles() override;
  void startRSyncOperation() override;
  bool saveRestoreSet(bool selectionEmpty) override;
  QStringList fetchItemsSelectedForRestore() override;
  remoterequests::RestorePaths reConstructFilesForSnapshot(const QStringList& paths) override;
  void prepareProgressWindowForRestore() override;
  void resetProgressPanelForRestore() override;
  void showRestoreProgressWindow() override;
  void showProgress(const run::RunProgress::Display& display) override { hooks_.showProgress(display); }
  void closeBackupProgressWindow() override { hooks_.closeBackupProgressWindow(); }
  void launchStunnel() override;
  void enablePreferencesSnapshotItemChanged() override;
  void deleteProcessFileList() override;
  void logFileTransferCounts() override { hooks_.logFileTransferCounts(); }
  void logoutStr() override { hooks_.logoutStr(); }
  void resetRetries() override { hooks_.resetRetries(); }
  void setSessionRecordPath(const QString& folder) override;
  void appendOperationMessage(const QString& line) override;
  void restoreListWritten() override;
  void listEndedWithoutEngine() override { ending_.finish().listEndedWithoutEngine(1); }
  QString pvtKeySessionFileForUser() override;
  void engineEnded(int engine) override { ending_.processFinishedOfEngine(engine); }
  void clearTheBackupStatusDueToErrors(int engine) override { hooks_.clearTheBackupStatusDueToErrors(engine); }
  void stopEngines() override { hooks_.stopEngines(); }
  void cleanUpSection() override { hooks_.cleanUpSection(); }

  // ---- VersionHistoryController::Controller ----
  QString selectedRemotePath() override;
  bool isDefaultKeySet() override;
  bool isMultiplePCEnabled() override;
  bool startAfterPreviousEnd(std::function<void()> start) override;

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
    // A restore's clock is its own run's: nothing to follow here.
    bool followPause() override { return false; }

   private:
    InteractiveRuns& runs_;
  };

  session::Session& session_;
  session::RunsWindow& window_;
  InteractiveRuns& runs_;
  RunEnding::Neighbours& neighbours_;
  QPointer<RemoteFileTree> tree_;
  Hooks hooks_;
  InteractiveRestoreRun run_;
  RunEnding ending_;
  VersionHistoryController versionHistory_;
};

}  // namespace runs
