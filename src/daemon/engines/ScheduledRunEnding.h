#pragma once
// What follows the end of a scheduled run's engine: the run core's decisions (run::RunFinish:
// retries with their 10 s and 120 s waits, the tunnel fall-back, the next chunk, the end report
// once) with the daemon's endings: encryption failure, quota stop, connection give-up (with a
// desktop notification), cancel or maintenance (" The scheduled backup has been canceled."),
// cut-off, completion ("Completed Successfully", or the failure report "  "), and the run
// clean-up (cleanUpSection). Every ending writes scheduler state "0", flushes the engines'
// records and sends "bckp", clears the job's flags so the next job (or continuous pass) can come,
// and sets the job report's fields before the reports go out.
//
// What every program's run end does the same way is run::RunEnd's; this class is its sink for the
// daemon's lines, window, records, reports and endings.
//
// Main thread only.
#include "common/run/RunEnd.h"
#include "daemon/engines/RunParts.h"
#include "daemon/job/JobState.h"
#include "daemon/system/DaemonContext.h"

#include <QString>
#include <QStringList>

#include <chrono>

namespace engines {

class RunHost;

class ScheduledBackupRun;

class ScheduledRunEnding : private run::RunEndSink, public run::RunEnd {
 public:
  static inline const QString kConnectionFailed = QStringLiteral(
      "Unable to continue  backup operation. Reason: Connection Failed. Unable to connect to the server. Try later.");
  static inline const QString kCancelled = QStringLiteral(" The scheduled backup has been canceled.");

  // `parts` are the daemon's parts the run works with, `launch` the launch that handed the job on.
  ScheduledRunEnding(const RunParts& parts, RunHost& launch, ScheduledBackupRun& run);

  // The job has ended: a late engine end or retry changes nothing.
  bool isClosed() const { return jobClosed_; }
  // A new run: once-flags, counts and pending waits of the last one are gone.
  void startRun();
  // What the list writer left out, for the summary lines.
  void setListResult(const QStringList& skippedFiles, const QStringList& permissionDenied, bool fileExcluded);

  // ---- Entry points (main thread) ----
  // The list writer's ends: nothing listed; a cancel or maintenance stop with no engine running;
  // the quota used up before the walk ended.
  void finishedWithoutChunk();
  void stoppedRun();
  void stoppedByQuota();
  // A cancel with no engine running (a retry waiting): the run ends now with the cancel report.
  void cancelWhileIdle();
  // The run ends on errors with nothing left to do: an engine could not be restarted (its source
  // list is gone), or the launch gives up on the job. Nothing while an engine runs, before the
  // list is done, or once the job was closed. The daemon's one clean-up of this kind.
  void clearTheBackupStatusDueToErrors(int engine) override;
  // The account's errors (cancelled, expired, password mismatch) ended the run.
  void accountEnded();
  // A cancelled or expired account: its message is the job's report.
  void accountClosed(const QString& message);
  void writePermissionDeniedFoldersToLog();

  // ---- run::RunEndSink ----
 private:
  void refreshStopFlags() override;
  void programFacts(run::RunFinish::Facts& facts) override;
  void programCounts(run::TransferCounts& counts) override;
  void countsLogged(const run::TransferCounts&) override { publishCounts(); }
  // A line of the daemon's session log and the job's session file, written at once.
  void writeSessionLine(const QString& log, const QString& file) override;
  void writeTrace(const QString& line) override;
  // A desktop notification.
  void tellUser(const QString& message) override;
  // The daemon's progress window, when it shows one.
  void showFigures(const run::RunProgress::Display& display) override;
  bool keepUsedQuota() override;
  void startOnChunk(int engine) override;
  void clearCancelFile() override;
  void raiseCancelFile() override;
  bool tunnelInUse() override;
  void stopTunnel() override;
  void goDirect() override;
  // The 1-second tick and each output (through checkCutOff): the cut-off time reached stops the run.
  void lookAtCutOff() override;
  // The daemon runs no remote search (its facts never name one).
  void searchRunEnded() override {}
  void removeChunkFiles() override;
  // The daemon has no session-log window to show the logs again.
  void showLogsAgain() override {}
  // The run's grade goes up with the session record ("Backup completed successfully." ...).
  void reportGrade(const QString& message) override;
  void cleanUpRun() override;
  std::chrono::milliseconds endingStarts(run::RunFinish::Ending ending, int engine) override;
  // Every ending of a scheduled run does all its steps in endingStarts, which asks for no pause:
  // nothing is left for after one.
  void endingGoesOn(run::RunFinish::Ending, int) override {}
  // A scheduled run is not handed off anywhere when an engine's end is not an ending.
  void endWithoutEnding(int) override {}

  void report(const QString& message);
  // The job's item rolls on to its next time, once the run's chunk lists are removed.
  void rollSchedule();
  void publishCounts();
  void stopSizing();
  void writeStateIdle();
  // The tail every ending shares: flags and retries cleared, state "0", the shared status and
  // the tunnel gone, records flushed and "bckp" sent, the log-out line, the working files and
  // the run's collections released; then the power check when asked.
  void closeJob(bool shutdownCheck);
  void failedWhenNothingSent();
  bool nothingSent() const;

  RunParts parts_;
  DaemonContext& context_;
  JobState& state_;
  RunHost& launch_;
  ScheduledBackupRun& run_;
  bool encFailCalledOnce_ = false;
  bool jobClosed_ = false;
  // The run completed over its whole list ("Successfully completed backup").
  bool completed_ = false;
};

}  // namespace engines
