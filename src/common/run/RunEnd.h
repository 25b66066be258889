#pragma once
// The end of a run, as both programs have it: the host of the run's end decisions
// (run::RunFinish), which it owns, on the run core's own parts (the engine pair, the progress
// records, the error classification). What reads or changes only those parts is done here, once:
// the engines' states and retry flags, the chunk queue, the facts the core knows, the next chunk,
// the stops, the read of an engine's error file, the in-sync figures, the retry display, the fall
// back to a direct connection, the count lines written once per run, the line about records the
// local database could not write, and the withdrawal of the stop request before the end report
// goes up.
//
// What differs between the programs (their session logs and trace, their windows, the quota file,
// the cancel file and the tunnel, and their endings with the reports and records they write) is
// asked of a RunEndSink, which the program's ending implements.
//
// Main thread only.
#include "common/run/RunFinish.h"
#include "common/run/RunProgress.h"
#include "common/run/StopGrace.h"

#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <memory>

namespace run {

class EngineErrors;
class EnginePair;
struct TransferCounts;

// What a program answers for the end of its runs.
class RunEndSink {
 public:
  virtual ~RunEndSink() = default;

  // ---- The run's state ----
  // The run's stop flags are brought up to date before the facts are read.
  virtual void refreshStopFlags() = 0;
  // The facts only the program knows: restore or backup, running, quota, cut-off, the progress
  // window closed, the list done (added to the errors' own mark), encryption failures still to
  // end the run.
  virtual void programFacts(RunFinish::Facts& facts) = 0;
  // The count lines' facts only the program knows: restore, files considered, the list complete.
  virtual void programCounts(TransferCounts& counts) = 0;
  // The count lines were written with these figures.
  virtual void countsLogged(const TransferCounts& counts) = 0;

  // ---- Lines and figures ----
  // A line of the program's session log (`log`) and of the run's session file (`file`), when
  // the run has one.
  virtual void writeSessionLine(const QString& log, const QString& file) = 0;
  virtual void writeTrace(const QString& line) = 0;
  // A message the user must see at once (an alert, a desktop notification).
  virtual void tellUser(const QString& message) = 0;
  // The run's figures, in the program's progress window.
  virtual void showFigures(const RunProgress::Display& display) = 0;
  // At an engine's end: the used quota goes to the account's quota file. False when this run
  // keeps none (the in-sync figure is then left as it is).
  virtual bool keepUsedQuota() = 0;

  // ---- The engines, the cancel file and the tunnel ----
  // Starts the engine on its current chunk.
  virtual void startOnChunk(int engine) = 0;
  // The cancel file: empty (the tool may run, an upload included) or a stop request.
  virtual void clearCancelFile() = 0;
  virtual void raiseCancelFile() = 0;
  // The run goes through the SSL tunnel; the tunnel stops; the program's side of going direct.
  virtual bool tunnelInUse() = 0;
  virtual void stopTunnel() = 0;
  virtual void goDirect() = 0;
  // Before an engine's retry is counted: the run's cut-off time is looked at.
  virtual void lookAtCutOff() = 0;

  // ---- The program's steps ----
  // The search runner ended (engine 0).
  virtual void searchRunEnded() = 0;
  // The run's chunk files go.
  virtual void removeChunkFiles() = 0;
  // The session-log window shows the logs again.
  virtual void showLogsAgain() = 0;
  // The run's grade (the end report's message) goes out.
  virtual void reportGrade(const QString& message) = 0;
  // The run's clean-up, once per run (see RunEnd::cleanUpSection).
  virtual void cleanUpRun() = 0;
  // The end of the run after fatal errors (clearTheBackupStatusDueToErrors).
  virtual void clearTheBackupStatusDueToErrors(int engine) = 0;
  // An ending: its steps up to its pause, the pause (zero: none), and the steps after it.
  virtual std::chrono::milliseconds endingStarts(RunFinish::Ending ending, int engine) = 0;
  virtual void endingGoesOn(RunFinish::Ending ending, int engine) = 0;
  // The last step of an engine's end that is not an ending.
  virtual void endWithoutEnding(int engine) = 0;
};

class RunEnd : public RunFinish::Host {
 public:
  RunEnd(EnginePair& engines, RunProgress& progress, EngineErrors& errors, RunEndSink& sink,
         RunFinish::Settings settings, bool scheduledJob);
  RunEnd(const RunEnd&) = delete;
  RunEnd& operator=(const RunEnd&) = delete;

  RunFinish& finish() { return finish_; }
  // The engine (1 or 2; 0 the search runner) has ended.
  void processFinishedOfEngine(int engine);
  // The run is to end after errors (the sink's clearTheBackupStatusDueToErrors for `engine`), and
  // no engine runs, but an engine's end is still on its way: the run ends at that end instead,
  // once its error file has been read, and that end leads nowhere else.
  void clearWhenTheEndHasCome(int engine) { clearingOwed_ = engine; }

  // What the list writer left out, for the count lines.
  void setListResult(const QStringList& skippedFiles, bool fileExcluded);
  // The count lines (considered, transferred, failed, in sync, left out, bandwidth), once per run.
  void logFileTransferCounts();
  // A session-log line and the trace.
  void sessionAndTrace(const QString& line);
  // Both engines' processes stop: killed, or asked to end (signal 15) as a restore and a cancel
  // stop them. A tool asked to end finishes the request it cannot take back (a file the service
  // is storing) and prints what it finished, so its output tells every file the service holds
  // from it; one that has not ended kStopGrace later is killed. A tool is asked once: asked
  // again (a cancel, then the run's own stop), it keeps the first request's grace and is killed
  // at most once.
  void stopBoth(bool kill);
  static constexpr std::chrono::milliseconds kStopGrace = run::kStopGrace;
  // The local database could not write the run's records (`failure`, empty when it could): told
  // once per run, in the session log, the trace and to the user, with the number of records it
  // could keep nowhere on disk (`unkept`) when there are any.
  void recordsFailed(const QString& failure, int unkept = 0);
  // Why the run's records could not all be written; empty while they could.
  const QString& recordsFailure() const { return recordsFailure_; }
  // With no engine left running, the stop request has done its work: it is withdrawn, so the
  // end report's upload (a run of the tool too, which polls it) goes out.
  void allowUpload();

  // ---- RunFinish::Host ----
  RunFinish::Facts facts() final;
  bool isEngineRunning(int engine) final;
  bool isOperationRunning(int engine) final;
  bool isEndPending(int engine) final;
  bool retryFlag(int engine) final;
  void setRetryFlag(int engine, bool on) final;
  bool retryLabelShown(int engine) final;
  int chunksWritten() final;
  int chunkOnTheFly() final;
  bool nextChunkReady() final;
  bool takeNextChunk(int engine) final;
  void startEngine(int engine) final { sink_.startOnChunk(engine); }
  void stopEngine(int engine, bool kill) final;
  void searchEnded() final { sink_.searchRunEnded(); }
  void engineEndStarted(int engine) final;
  void parseErrorFile(int engine) final;
  void updateUIForSyncFiles() final;
  void deleteProcessFileList() final { sink_.removeChunkFiles(); }
  void reloadSessionLogs() final { sink_.showLogsAgain(); }
  void stopRSyncOperation() final { sink_.raiseCancelFile(); }
  void checkCutOff() final { sink_.lookAtCutOff(); }
  bool isSSL() final { return sink_.tunnelInUse(); }
  void killTunnel() final { sink_.stopTunnel(); }
  void useDirectConnection() final;
  void showRetrying(int engine, bool bothWaiting) final;
  void takeInSyncCount() final;
  void finishStarted() final;
  // The run's clean-up, once per run: the closing of what is still open, the count lines and the
  // end report for a run whose last chunk is done.
  void cleanUpSection() final;
  void sessionLine(const QString& line) final { sink_.writeSessionLine(line, line); }
  void trace(const QString& line) final { sink_.writeTrace(line); }
  void sendNotificationReports(const QString& message) final { sink_.reportGrade(message); }
  std::chrono::milliseconds beginEnding(RunFinish::Ending ending, int engine) final {
    return sink_.endingStarts(ending, engine);
  }
  void finishEnding(RunFinish::Ending ending, int engine) final { sink_.endingGoesOn(ending, engine); }
  void exitOfProcessFinished(int engine) final { sink_.endWithoutEnding(engine); }

 protected:
  // A new run: the once-flags, counts, lists and waits of the last one are gone.
  void startRun();
  // The clean-up has run for this run (or was skipped for good).
  bool cleanedUp() const { return cleanedUp_; }
  void markCleanedUp() { cleanedUp_ = true; }

  EnginePair& engines_;
  RunProgress& progress_;
  EngineErrors& errors_;
  // Files found already in sync, as of the last hand-off, the count lines or the finish.
  int fileInSyncCount_ = 0;

 private:
  RunEndSink& sink_;
  RunFinish finish_;
  const bool scheduledJob_;
  QStringList skippedFiles_;
  bool fileExcluded_ = false;
  bool countsLogged_ = false;
  bool cleanedUp_ = false;
  int clearingOwed_ = 0;
  QString recordsFailure_;
  // Per engine (0 to 2), the launch time of the tool last asked to end: that tool is not asked
  // again, and its one kill after the grace period is already on its way.
  std::array<qint64, 3> askedToEnd_{};
  // Lives as long as this object: a pending kill after the grace period checks it.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace run
