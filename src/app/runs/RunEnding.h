#pragma once
// The end of the main application's interactive backups and restores: what follows each engine's
// end (the decisions are the run core's run::RunFinish; this class is its host), the endings with
// their session lines, alerts and sheets, the hand-off codes to the daemon ("bckp", "rstr",
// "dscn"), the user's Cancel, the closing of the progress window, the clean-up of a run whose last
// chunk is done, the count lines, the quota notices, the message that tells a backup's result,
// and the end report (RunReports). The end of a run writes no log-out line: the person stays
// signed in, and only the log-out writes it.
//
// It works on a Transfer (the run's engines, progress records and error classification: the
// backup run, later the restore run) and reaches the rest of the program through
// session::Services and two interfaces of its own:
//   Neighbours  the main window's parts that other work builds (the common sheet end with its
//               "Remote Error" and "Quota Exceeded" contexts, Backup Now's start, the progress
//               window, the quota check, the log-out flags);
//   Search      the remote search and Sync (their end and cancel).
// The program answers both (InteractiveRunNeighbours, RunEndingSearch); tests install doubles.
//
// The run's end also stops the run's one-second clock (the window keeps the time the run took, a
// cancelled one too), and lets go of the run's in-sync and per-engine file lists.
//
// What every program's run end does the same way is run::RunEnd's; this class is its sink for the
// main application's lines, window, records and endings.
//
// Main thread only, except isCancelled (read by the list writer's thread).
#include "app/runs/RunReports.h"
#include "app/session/SessionServices.h"
#include "common/run/RunCounts.h"
#include "common/run/RunEnd.h"
#include "common/run/RunFinish.h"
#include "common/run/RunPaths.h"
#include "common/run/RunProgress.h"
#include "platform/Alerts.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

namespace run {
class EnginePair;
class EngineErrors;
}  // namespace run

namespace runs {

class RunEnding : private run::RunEndSink, public run::RunEnd {
 public:
  // What the screen says at the end of a restore in which `failures` files were not restored;
  // `keptIn` names the folder where restored files that could not be put in place were kept.
  static QString restoreFailuresText(int failures, const QString& keptIn = {});

  // A file of a restore that the tool reported written whole, into the staging folder: `path`
  // below that folder as the tool names it, and the lines that tell it restored.
  struct RestoredFile {
    QString path;
    QString line;     // the session log's
    QString message;  // the online record's
  };

  // The run whose end this is.
  class Transfer {
   public:
    virtual ~Transfer() = default;
    // A restore's files reported whole and not told yet (they wait in the staging folder); the
    // list is empty after. Only what is put in place is told (writeRestoredFile). Both are asked
    // only by the placing of a restore that wrote into a staging folder.
    virtual QList<RestoredFile> takeRestoredFiles() = 0;
    virtual void writeRestoredFile(const RestoredFile& file) = 0;
    virtual run::EnginePair& engines() = 0;
    virtual run::RunProgress& progress() = 0;
    virtual run::EngineErrors& errors() = 0;
    virtual bool isBackupRunning() = 0;
    virtual void setBackupRunning(bool running) = 0;
    // The run's list writer still walks (its end may still end the run).
    virtual bool isListWriterRunning() const = 0;
    virtual bool filesEnumerationDone() const = 0;
    // A cancel: the list writer stops and the run may finish.
    virtual void setFilesEnumerationDone() = 0;
    virtual bool filesEnumerationComplete() const = 0;
    // Starts the engine on its current chunk (processLoadSharingForEngine).
    virtual void processLoadSharingForEngine(int engine) = 0;
    // The run's one-second display clock stops (a cancel, the log-out line).
    virtual void stopElapsedClock() = 0;
  };

  class Neighbours {
   public:
    virtual ~Neighbours() = default;
    // The main window's common sheet end (sheetDidEnd:returnCode:contextInfo:) for the contexts
    // "Remote Error" and "Quota Exceeded".
    virtual void sheetDidEnd(int returnCode, const QString& context) = 0;
    // The window sheets are attached to (the main window); null shows the alert
    // application-modal instead of as a sheet.
    virtual QObject* sheetWindow() = 0;
    // Backup Now again, with no sender (executeBackup:).
    virtual void executeBackup() = 0;
    // The account's quota is used up (isQuotaExceeded).
    virtual bool isQuotaExceeded() = 0;
    // The progress window: its frame stored under "BackupWindowPosition", closed, reset; the
    // run's figures shown in it.
    virtual void hideProgressWindow() = 0;
    virtual void showProgress(const run::RunProgress::Display& display) = 0;
    // The run's Cancel was taken (a restore's when `restore`): until the run's end the progress
    // window says so, and its Cancel and Pause no longer act.
    virtual void showCancelTaken(bool restore) = 0;
    virtual void stopBandwidthThrottleTimer() = 0;
    // The run has ended (its tools too): a pause made on it ends as a Resume writes it, unless
    // the daemon's job of the account is under way and its tools read the same pause.
    virtual void endPauseOfRun() = 0;
    // The main window's bandwidth slider is shown (the used quota is kept during a backup).
    virtual bool isBandwidthSliderShown() = 0;
    // The session-log window is open: it shows the logs again.
    virtual void reloadSessionLogs() = 0;
    // Observers of "enablePreferencesSnapshotItem" hear that it changed.
    virtual void snapshotItemChanged() = 0;
    // A log-out or quit is in progress (isDisconnect_).
    virtual bool isDisconnect() = 0;
    // A backup was stopped by log-out or quit: answers the flag and clears it.
    virtual bool takeUpdateLdbOnDisconnect() = 0;
    virtual void setMainWindowLaunched(bool launched) = 0;
    // The drop that started the run is over (isRowDragged_ := NO).
    virtual void endDrag() = 0;
    // A TAV backup's thumbnails go to the account.
    virtual void generateAndBackupThumbnails() = 0;
    // The session-log window, in front (the result of a backup offers it).
    virtual void showSessionLog() = 0;
  };

  class Search {
   public:
    virtual ~Search() = default;
    // The search engine ended (engine 0 of the run's pair): its key file goes, its error texts
    // are read, it searches again or shows its results.
    virtual void removePrivateKeyFile() = 0;
    virtual void parseSearchErrors() = 0;
    virtual bool transferError() = 0;  // mIsErrorInTransferFlag
    virtual void clearTransferError() = 0;
    virtual void performSearch() = 0;  // again, with the text searched for
    virtual void stopSearchEngine() = 0;
    virtual void searchDidFinish() = 0;
    virtual void searchTheTAVFile() = 0;
    virtual void searchTheFile() = 0;
    // The search window, in front of the main window again.
    virtual void showSearchPanel() = 0;
    // A Sync runs: the runs' Cancel is its cancel.
    virtual bool isSyncRunning() = 0;
    virtual void cancelSyncOperation() = 0;
  };

  // What a run's start gives its end.
  struct Start {
    bool restore = false;
    QString userName;     // the brand's account name (log-out line, record)
    QString sessionFile;  // the run's session file
    run::RunPaths paths;  // the run's files: its end removes exactly these
    bool tav = false;
    bool tunnel = false;  // through the SSL tunnel (isSSL_)
    bool restoreFromSearchPanel = false;
    QString restoreStaging;       // where the tool wrote a restore's files (RestorePlacement)
    bool stoppedAtQuota = false;  // bNoBackup2GBLimit
    QStringList skippedFiles;
    bool fileExcluded = false;
    qint64 totalFileCount = 0;
    RunReports::Run report;  // items, destination, start time
  };

  RunEnding(Transfer& transfer, session::Services& services, Neighbours& neighbours, Search& search);

  // A new run: the once-flags, counts and waits of the last one are gone.
  void startRun(const Start& start);
  RunReports& reports() { return reports_; }

  // ---- Entry points ----
  void cancelBackupProcess();
  void closeBackupProgressWindow();
  void clearTheBackupStatusDueToErrors(int engine) override;
  void logoutStr();
  void writeQuotaExceededDetailsToLogSendNotification();
  void writeHardLimitDetailsToLogSendNotification();
  void setAccountMaintenanceFlag(bool flag);
  void continueOperation() { neighbours_.executeBackup(); }
  // Files considered: raised by the list writer's thread while it walks.
  void setTotalFileCount(qint64 count) { totalFileCount_ = count; }

  // Read by the list writer's thread: cancelled, or the account under maintenance.
  bool isCancelled() const { return cancelled_.load(); }
  // The person's Cancel of this run was taken and the run is not settled yet: a Cancel now
  // changes nothing (the tools are ending; they are asked once).
  bool isCancelTaken() { return cancelTaken_ && !isSettled(); }
  bool isRestore() const { return start_.restore; }
  bool isProgressClosed() const { return isProgressClosedFlag_; }
  // Nothing of the run is left to come: it does not run, its list writer has ended, no engine
  // runs or has an end on its way, no step of its end waits (a pause, a retry, a re-check), and
  // its report and messages have gone out (a message counts once it shows). Only then may the
  // next run start: its start writes the cancel file, the status entry, the progress window and
  // the run's once-flags that this run's end still uses.
  bool isSettled();
  // The run looks over but its end is still under way: it was cancelled or stopped, or it no
  // longer runs, and it is not settled yet.
  bool isEnding();
  // A message of this run's end is on screen, not answered yet.
  bool isMessageOpen() const { return messagesOpen_ > 0; }
  // The sheet after a restore: its first button (the string table's text for "Reveal in Finder")
  // shows the restored folder in the file manager.
  static const QString kRevealButton;
  // The message at a backup's end: its first button opens the session log.
  static const QString kShowLogButton;

  // ---- run::RunEndSink ----
 private:
  void refreshStopFlags() override { syncCancelled(); }
  void programFacts(run::RunFinish::Facts& facts) override;
  void programCounts(run::TransferCounts& counts) override;
  void countsLogged(const run::TransferCounts& counts) override;
  void writeSessionLine(const QString& log, const QString& file) override;
  void writeTrace(const QString& line) override;
  void tellUser(const QString& message) override;
  void showFigures(const run::RunProgress::Display& display) override { neighbours_.showProgress(display); }
  bool keepUsedQuota() override;
  void startOnChunk(int engine) override { transfer_.processLoadSharingForEngine(engine); }
  void clearCancelFile() override;
  void raiseCancelFile() override;
  bool tunnelInUse() override { return start_.tunnel; }
  void stopTunnel() override { services_.tunnel->cleanExecutables(); }
  void goDirect() override { start_.tunnel = false; }
  // Interactive runs have no cut-off time (the facts never report one).
  void lookAtCutOff() override {}
  void searchRunEnded() override;
  void removeChunkFiles() override;
  void showLogsAgain() override { neighbours_.reloadSessionLogs(); }
  void reportGrade(const QString& message) override;
  void cleanUpRun() override;
  std::chrono::milliseconds endingStarts(run::RunFinish::Ending ending, int engine) override;
  void endingGoesOn(run::RunFinish::Ending ending, int engine) override;
  void endWithoutEnding(int engine) override;

  // Hands the run's records to the local database; a failure to write them (a full disk) is
  // told once per run: a session-log line, the trace and an alert.
  void flushRecords(int engine);
  void notifyDaemon(const QString& code);
  void parseError();
  void clearRunFlags();
  // The run's clock stops; the window keeps the elapsed time it shows.
  void stopElapsedTimer() { transfer_.stopElapsedClock(); }
  // The run's in-sync list and the engines' file lists go (the run's figures stay for its report).
  void releaseBackupSyncRelatedDictionary();
  // The last steps of a run given up or cut off by a lost connection: lists, counts, flags.
  void closeUncompletedRun();
  void quotaNotice(const QString& line);
  // A modal message of the run's end waits in its own event loop until it is answered: it is
  // shown once the step that asks for it is over (tools ended, count and closing lines written,
  // records flushed, reports sent, the tunnel closed), so a message left open, or a session that
  // ends meanwhile, leaves no run half-ended. Messages show in the order they were asked for.
  void afterEnd(std::function<void()> message);
  // A warning unless `style` says otherwise (a success is informational); shown after the step.
  void showSheet(const QString& title, const QString& message, const QStringList& buttons, const QString& context,
                 platform::AlertRequest::Style style = platform::AlertRequest::Style::Warning);
  void restoreSheet();
  // Some files were not restored (refused, or failed in the tool): the screen says how many, the
  // session log names them.
  void restoreFailuresSheet(int failures);
  // A restore's files go from the staging folder into the chosen folder, asking before anything
  // there that differs is replaced; once per run, at its end, whichever way it ends (a cancel
  // too), before its files are counted. Only the files the tool reported whole go; each placed
  // one is then told restored (its "Restored file" line), and only those count as restored.
  // Files that could not be placed count as not restored; files skipped keep the local ones and
  // count as neither. While the program logs out or quits nothing is asked: what differs is
  // skipped.
  void placeRestoredFiles();
  // How a backup ended, told to the user once the ending's steps are done: what was backed up,
  // what was not, with the way to the session log. Not while the program logs out or quits.
  enum class BackupResult { Completed, CouldNotComplete };
  void showBackupResult(BackupResult result);
  RunReports::Run reportFacts() const;
  // Something of the run is still to come: its list writer, an engine's end, a wait of its end,
  // its report or a message.
  bool hasWorkLeft();
  bool maintenance();
  bool cancelled();
  void syncCancelled();

  Transfer& transfer_;
  session::Services& services_;
  Neighbours& neighbours_;
  Search& search_;
  RunReports reports_;
  Start start_;
  std::atomic<bool> cancelled_{false};
  // The person's Cancel was taken in this run (cancelBackupProcess).
  bool cancelTaken_ = false;
  std::atomic<qint64> totalFileCount_{0};
  // Lives as long as this object: deferred work checks it.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  // The end's report and messages posted and not gone out yet.
  int deferred_ = 0;
  // The end's messages on screen now.
  int messagesOpen_ = 0;
  run::TransferCounts lastCounts_;  // as the run's count lines gave them
  int searchRetryCount_ = 0;
  int numberOfBackup_ = 0;
  bool isProgressClosedFlag_ = false;
  bool isUpdatedquotaDetailsMsg_ = false;
  QString restoreKeptIn_;   // where this restore kept the files it could not place
  int restoreSkipped_ = 0;  // restored files this restore skipped: the local ones were kept
};

}  // namespace runs
