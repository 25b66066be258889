#pragma once
// The main application's interactive runs as the main window controller sees them
// (session::Runs): it owns the run record (in BackupNow), the backup run on the run core
// (InteractiveBackupRun), the pause and throttle state (RunThrottle) and the run's views in the
// main window's progress panel: the progress view with its Pause button and the throttle
// controls. During a backup the 60 s idle timer switches the limit in force and a 3 s timer loads
// the throttle controls from the preferences.
//
// Backup Now's checks and start are BackupNow's; this class answers its Host questions from the
// session and its parts, and from the main window (session::RunsWindow). The end of a run (finish, retries, cancel,
// clean-up) is the RunEnding beside the run, reached through RunEndingHooks; what it asks of the main window is
// answered by InteractiveRunNeighbours. The restore run and the version history, with the
// restore's own engines and run end, are InteractiveRestore's. Each engine pair reports to its
// own run: the backup's to the backup run (whose engine ends reach the RunEnding through
// engineEnded), the restore's to InteractiveRestore.
//
// Runs never overlap. A run's end may still be under way when the run looks over to the person (a
// cancelled run stops its tools, waits, writes its counts and closing lines, sends its record and
// tells its message, while Backup Now is enabled again), and that end writes this program's
// cancel file, the status entry and the progress window, and uses the run's once-flags, which a new
// run's start sets afresh. So a Backup Now or Restore pressed then waits, with the progress window
// saying what it waits for, and starts once that end is over (RunEnding::isSettled); a Cancel
// meanwhile drops it. Where it cannot start then, it says why. A start also waits for the second
// after the start of the run before it (each run's session log is named by its second), and a
// restore, which asks a question first, for the message of the run before to be answered.
//
// Main thread only.
#include "app/runs/BackupNow.h"
#include "app/runs/InteractiveBackupRun.h"
#include "app/runs/RunEnding.h"
#include "app/runs/RunEndingHooks.h"
#include "app/runs/RunEndingSearch.h"
#include "app/runs/RunSheets.h"
#include "app/session/SessionServices.h"
#include "common/desktop/ThumbnailController.h"
#include "common/run/RunThrottle.h"
#include "platform/ClockTimer.h"

#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class RemoteFileTree;
class RHSystemIdleTimer;
class SearchController;
class SyncOperation;

namespace remotesearch {
class RestoreActions;
}

namespace platform {
class IdleTimeSource;
}

namespace session {
class RunsWindow;
}

namespace runs {

class InteractiveRestore;
class InteractiveRestoreRun;
class InteractiveRunNeighbours;
class RunProgressWindow;
class ThrottleControlsView;
class VersionHistoryController;

class InteractiveRuns : public QObject,
                        public session::Runs,
                        public BackupNow::Host,
                        public RunEndingHooks,
                        public ThumbnailControllerHandler {
  Q_OBJECT
 public:
  static constexpr double kIdleInterval = 60.0;
  static constexpr qint64 kThrottleUpdateMs = 3000;

  // `window` is the main window's side of the runs; `idleTime` is where the idle timer asks (the
  // system's unless a test gives its own).
  InteractiveRuns(session::Session& session, std::unique_ptr<session::RunsWindow> window,
                  std::shared_ptr<platform::IdleTimeSource> idleTime = nullptr);
  ~InteractiveRuns() override;

  // ---- The commands ----
  // Backup Now (`withSender`: the command, not a continued run).
  void executeBackup(bool withSender) override;
  // A drop of local items on the remote view: the run backs up `paths`, even with an empty set.
  void executeBackupOfDroppedItems(const QStringList& paths);
  // The Restore command on the remote tree's ticks, and the version history of its selected row.
  void onRestoreButton() override;
  void showVersionHistory() override;
  // The remote tree and the search window the restore and the version history work with, and
  // the Sync the runs' Cancel cancels, once they exist.
  void connectRemoteSide(RemoteFileTree* tree, SearchController* searchWindow, SyncOperation* sync);
  // The search window's restore and version history (searchandsync::setRestoreCommands).
  std::unique_ptr<remotesearch::RestoreActions> restoreSearchCommands();

  // ---- session::Runs ----
  session::RunFlags& runFlags() override { return flags_; }
  bool isBackupRunning() override;
  bool isRestoreRunning() override;
  bool hasOwnTransfer() override;
  bool isStartWaiting() override { return waiting_.has_value(); }
  // The progress panel back to its start; the throttle update keeps running only while an
  // account is signed in.
  void loadBackupDefaults() override;
  // The progress panel back to its start for a restore.
  void loadRestoreDefaults() override;
  void stopBandwidthThrottleTimer() override { throttleTimer_.stop(); }
  void clearEncryptionFailures() override;
  // A running backup (not a restore) measures against a total that is not 0.
  void backupSetTotalChanged(quint64 total) override;
  // Cancel of the progress panel: the end of the restore or backup that runs stops its engines
  // and closes the panel.
  void cancelBackupProcess() override;
  // At sign-in: every account's leftover run folder and plain key files go, and an old key file
  // of `userName` moves to the stored key's name.
  void deleteProcessFilesForAllAccounts(const QString& userName) override;

  // ---- A start while the previous run ends ----
  enum class StartKind { Backup, Restore };
  // When the end of the run before (a backup's or a restore's) is still under way, `start` is
  // kept to run once it is over, the progress window says so, and the answer is true; else
  // false and the caller starts now. A start pressed while one waits changes nothing.
  bool startAfterPreviousEnd(StartKind kind, std::function<void()> start);
  // The run end under way that a start would wait for; null when none.
  RunEnding* endingUnderWay();
  // A run's session log is named by the second it starts in: a start in the second the run
  // before of its kind started in (its log's name would be that run's) waits for the next one.
  bool startsInTheSecondOfTheRunBefore(StartKind kind);
  // A restore asks where to restore first: it asks once the message of the run before (its
  // "canceled" message) has been answered, so the question never covers it.
  bool questionWaitsForMessage(StartKind kind);
  // How often a waiting start looks whether the end before it is over.
  static constexpr int kWaitPollMs = 50;

  // ---- Pause, idle and throttle ----
  RunThrottle& throttle() { return throttle_; }
  // The Pause button's action by its title.
  void pauseResume();
  void timerBeginsIdling();
  void timerFinishedIdling();
  // The 3 s timer: the controls from the preferences, the throttle file corrected.
  void updateBandwidthThrottleInfo();
  const platform::ClockTimer& throttleTimer() const { return throttleTimer_; }

  // ---- Views and state, for the controller and tests ----
  BackupNow& backupNow() { return *backupNow_; }
  InteractiveBackupRun* run() { return run_.get(); }
  // The restore run with its engines and end, and the version history window.
  InteractiveRestore& restore() { return *restore_; }
  InteractiveRestoreRun* restoreRun();
  VersionHistoryController* versionHistory();
  // The signed-in account as the end report of a run uploads it.
  RunReports::Account reportAccount() const;
  // The progress panel hidden at the end of a run; the throttle no longer counts a backup.
  void hideProgressPanel();
  // The run has ended: a pause made on it ends (RunEnding::Neighbours::endPauseOfRun).
  void endPauseOfRun();
  RunProgressWindow* progressWindow();
  ThrottleControlsView* throttleControls();
  RHSystemIdleTimer* idleTimer() const { return idleTimer_.get(); }
  ThumbnailController* thumbnailController() const { return thumbnails_.get(); }

  // ThumbnailControllerHandler: the finished controller is released (on the main thread).
  void didThumbnailOperationFinished(ThumbnailController* controller) override;

  // ---- BackupNow::Host ----
  const SessionAccount& account() override;
  bool isJobsInProgress() override;
  QWidget* mainWindow() override;
  QStringList selectedFilePaths() override;
  bool saveBackupSet() override;
  void saveBackupSetForSizeCalculationDuringBackup() override;
  quint64 totalBackupSize() override;
  void createFolderForMultiplePCBackup(const QString& name, bool appendMac) override;
  void setMultipleMacBackupFlag() override;
  void updateToolbar() override;
  void setLDBDetail(const QVariant& value, const QString& key) override;
  void deleteProcessFileList() override;
  void killPreviousDerivudIntRsyncExecutables() override;
  void cleanupLogFiles() override;
  void launchStunnel() override;
  bool isDefaultKeySet() override;
  void startThumbnails(const QString& folder, const QVariantMap& details) override;
  void writeBackupsetObjectsToFile(const QStringList& paths) override;
  void upgradeAccount() override;
  void stopRunClock() override;
  RunSheets::Actions& sheetActions() override;
  void startBandwidthThrottleTimer() override { throttleTimer_.start(kThrottleUpdateMs, true); }

  // ---- InteractiveBackupRun::Controller (the end-of-run hooks are RunEndingHooks') ----
  // Cancelled through the ending, or by Backup Now's record.
  bool isCancelled() override;
  bool isQuotaExceeded() override { return backupNow_->isQuotaExceeded(); }
  void showProgress(const run::RunProgress::Display& display) override;
  // The run's Cancel was taken: the window's title, status line (or waiting note) say so until
  // the run's end, and its Cancel and Pause no longer act.
  void showCancelTaken(bool restore);
  static inline const QString kCancelingNote = QStringLiteral("Canceling...");
  bool followPause() override;
  void operationMessage(const QString& line) override;
  void backedUpFile(const QString& path) override;

 private:
  InteractiveBackupRun::Account runAccount() const;
  RunEnding::Start runStart(const QStringList& paths) const;
  QWidget* progressPanel() const;
  void backupStateChanged(bool running);
  // The waiting start goes now that the end before it is over: it starts, or says why it cannot.
  void startWaitingRun();
  // The waiting start is dropped (Cancel, log-out, quit).
  void dropWaitingStart(const QString& why);

  // "Yes" to ending this account's scheduled job: the Backup Now (`start`) waits, saying so, until
  // that job has ended (BackupNow::isScheduledJobUnderWay), as it waits for a canceled run of its
  // own; a Cancel meanwhile drops it.
  void waitForScheduledJob(std::function<void()> start);

  struct WaitingStart {
    StartKind kind;
    std::function<void()> start;
    bool windowClosed = false;     // the run before closed its window during the wait
    bool forScheduledJob = false;  // it waits for the daemon's scheduled job to end
  };
  // The wait is over (the start goes or is dropped): the poll stops and the note goes.
  WaitingStart endWait();
  // The window that showed the wait goes, unless a run still shows its own figures in it (a
  // cancelled run stopping its tools that has not closed it yet) and did not close it meanwhile.
  void hideWaitWindow(bool closedMeanwhile);
  std::optional<WaitingStart> waiting_;
  QTimer waitPoll_;
  // The end before a waiting start closed its progress window: the window stays up for the wait.
  bool closedDuringWait_ = false;

  session::Session& session_;
  std::unique_ptr<session::RunsWindow> window_;
  session::RunFlags flags_;
  RunThrottle throttle_;
  std::unique_ptr<BackupNow> backupNow_;
  std::unique_ptr<InteractiveBackupRun> run_;
  std::unique_ptr<InteractiveRunNeighbours> neighbours_;
  RunEndingSearch search_;
  std::unique_ptr<RunEnding> ending_;
  std::unique_ptr<InteractiveRestore> restore_;
  std::unique_ptr<RHSystemIdleTimer> idleTimer_;
  platform::ClockTimer throttleTimer_;
  QPointer<RunProgressWindow> progress_;
  QPointer<ThrottleControlsView> throttleControls_;
  std::unique_ptr<ThumbnailController> thumbnails_;
};

}  // namespace runs
