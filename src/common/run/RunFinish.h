#pragma once
// What follows the end of one of a run's two transfer engines (processFinishedOfEngine): the end
// of a search, a stop after a cancel or a fatal state, a delayed retry of the engine with the fall
// back from the SSL tunnel to a direct connection, the next chunk for the engine, or the end of
// the whole run. This class makes the decisions and keeps the retry counts; every action, and the
// ending chosen, is the Host's, so the main application and the daemon share it.
//
// Retry state machine of one engine (engine 2 mirrors engine 1):
//   running --end with its retry flag, count <= 15, no storage-quota stop--> count += 1;
//     from the second retry on: the tunnel is stopped (when in use; then 3 s, the other engine
//     stopped and flagged for a retry), and the run goes direct from then on;
//     a first retry pulls the other engine's count above 9 back to 5;
//     retryEngine fires 120 s later for counts 7 to 14, else 10 s later  --> waiting
//   waiting --retryEngine--> flag cleared, "Retrying..." shown, engine started on its chunk
//   running --end without a retry--> next chunk (count 0) or the finish
//
// The run ends only once every started engine's end has come: its process has ended and its end
// has been handled here (its error file read and classified). Two engines that end at nearly the
// same time each reach the finish; the first one finds the other engine's end still to come
// (isEndPending, or held behind a pause) and leaves the run's end to it, so the summary, the
// "Error:" lines of both engines and the end report are written once, after both error files.
//
// Waits never block the thread: each is a platform::ClockTimer (so a pinned clock drives them).
// The waits that stand for a pause inside the steps (2 s, 3 s) keep the steps' order: engine ends
// and retries that arrive meanwhile are held and handled, in order, once the step is complete.
// An ending drops the retries and re-checks still waiting: no tool starts after the run's end.
//
// Main thread only.
#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>

namespace run {

class RunFinish {
 public:
  // How a run ends.
  enum class Ending {
    EncryptionFailure,    // the account's key was refused
    QuotaEnd,             // a backup reached the account's quota with no engine running
    ConnectionFailure,    // both engines exhausted their retries
    CancelOrMaintenance,  // the user cancelled or the account is under maintenance
    RestoreCompletion,
    BackupCompletion,
    GiveUp,  // a retry is owed to an engine past its last retry
    CutOff,  // a scheduled run reached the cut-off time its account set
  };

  // The run's state the decisions read, asked for afresh at each decision.
  struct Facts {
    bool restore = false;
    bool backupRunning = false;
    bool search = false;  // the ended engine was the search runner
    bool cancelled = false;
    bool maintenance = false;
    bool noSpaceLeft = false;
    bool tavQuotaExceeded = false;
    bool applicationDisconnected = false;
    bool quotaExceeded = false;  // the classic account's quota, before or during the run
    bool cutOff = false;         // the run reached its cut-off time (scheduled runs)
    bool progressClosed = false;
    bool filesEnumerationDone = false;
    int encryptionFailures = 0;
    int failureCount = 0;
    int successCount = 0;
  };

  class Host {
   public:
    virtual ~Host() = default;
    virtual Facts facts() = 0;
    virtual bool isEngineRunning(int engine) = 0;
    // The engine's runner still reports an operation (its end is not handled yet).
    virtual bool isOperationRunning(int engine) = 0;
    // The engine was started and its end has not reached processFinishedOfEngine yet: its process
    // may have ended, and its end is on its way (the runner reports it a moment later).
    virtual bool isEndPending(int engine) = 0;
    virtual bool retryFlag(int engine) = 0;
    virtual void setRetryFlag(int engine, bool on) = 0;
    // The engine's retry label ("Retrying..." / "Retrying....") is shown.
    virtual bool retryLabelShown(int engine) = 0;
    // The chunk queue: chunks written, the newest taken, whether the next one is ready; takes the
    // next one for an engine; starts an engine on its current chunk.
    virtual int chunksWritten() = 0;
    virtual int chunkOnTheFly() = 0;
    virtual bool nextChunkReady() = 0;
    virtual bool takeNextChunk(int engine) = 0;
    virtual void startEngine(int engine) = 0;
    // Stops an engine's process: killed, or terminated (a restore's stop at a fatal state).
    virtual void stopEngine(int engine, bool kill) = 0;

    // The steps' actions.
    virtual void searchEnded() = 0;
    virtual void engineEndStarted(int engine) = 0;  // per-engine marks, in-sync size, used quota
    virtual void parseErrorFile(int engine) = 0;
    virtual void updateUIForSyncFiles() = 0;
    virtual void deleteProcessFileList() = 0;
    virtual void reloadSessionLogs() = 0;
    // A run stopped at its cut-off time: the tool is told to stop (the cancel file).
    virtual void stopRSyncOperation() = 0;
    // Before an engine's retry is counted: the cut-off time is looked at (scheduled runs).
    virtual void checkCutOff() = 0;
    // The SSL tunnel: whether the run uses it; its stop; the run going direct from now on (and
    // the later runs: "SKeyL" NO).
    virtual bool isSSL() = 0;
    virtual void killTunnel() = 0;
    virtual void useDirectConnection() = 0;
    // An engine restarts for a retry: its label, or both engines' shared line when both wait.
    virtual void showRetrying(int engine, bool bothWaiting) = 0;
    // The in-sync count is taken from the run's in-sync list (each hand-off and the finish).
    virtual void takeInSyncCount() = 0;
    // The finish: the in-sync count, the display and the finished lists of both engines.
    virtual void finishStarted() = 0;
    virtual void cleanUpSection() = 0;
    virtual void sessionLine(const QString& line) = 0;
    virtual void trace(const QString& line) = 0;
    // The run's end report (once per run, see operationSuccessFailure).
    virtual void sendNotificationReports(const QString& message) = 0;
    // An ending: its steps up to its pause; answers the pause (zero: none). finishEnding runs
    // the rest after it.
    virtual std::chrono::milliseconds beginEnding(Ending ending, int engine) = 0;
    virtual void finishEnding(Ending ending, int engine) = 0;
    // The last step of every end that is not an ending (a log-out's hand-off to the daemon).
    virtual void exitOfProcessFinished(int engine) = 0;
  };

  struct Settings {
    // The operation words of the end report: "Interactive backup", "Interactive restore".
    QString backupOperation = QStringLiteral("Interactive backup");
    QString restoreOperation = QStringLiteral("Interactive restore");
  };

  static constexpr int kMaxRetryCount = 15;
  static constexpr std::chrono::milliseconds kShortRetryDelay{10000};
  static constexpr std::chrono::milliseconds kLongRetryDelay{120000};
  static constexpr std::chrono::milliseconds kTunnelStopPause{3000};
  static constexpr std::chrono::milliseconds kFatalStopPause{2000};
  static constexpr std::chrono::milliseconds kChunkRecheckDelay{5000};

  explicit RunFinish(Host& host);
  RunFinish(Host& host, Settings settings);
  ~RunFinish();
  RunFinish(const RunFinish&) = delete;
  RunFinish& operator=(const RunFinish&) = delete;

  // A new run: counts 0, the once-flags cleared, pending retries and waits dropped.
  void resetForRun();

  // The engine (1 or 2; 0 the search runner) has ended.
  void processFinishedOfEngine(int engine);
  // The list writer has counted its last chunk and marked the list done (main thread). An engine
  // whose end came while the writer was between those two found the list unfinished and ended
  // its handling waiting for nothing: that end is looked at again now, so the run goes on with a
  // chunk left or ends.
  void listWriterFinished();
  // The list writer has ended and no engine's tool was started on its chunks (none could be
  // handed over, or none could be written): no engine end will come, so the run is looked at as
  // after an end of `engine`. It goes on with a chunk left, or ends and tells how it ended.
  void listEndedWithoutEngine(int engine);
  // retryEnginOne / retryEnginTwo: a waiting engine starts again.
  void retryEnginOne() { retryEngine(1); }
  void retryEnginTwo() { retryEngine(2); }
  void retryEngine(int engine);
  // Sends the run's end report once, when the run is over and no chunk is left.
  void operationSuccessFailure(int engine);
  // The delay before retry number `count`: 120 s for counts 7 to 14, else 10 s.
  static std::chrono::milliseconds retryDelay(int count);

  int retryCount(int engine) const { return counts_[index(engine)]; }
  void setRetryCount(int engine, int count) { counts_[index(engine)] = count; }
  // Both counts 0 and both flags off.
  void resetRetries();
  // The run is over: retries, re-checks and pauses still waiting do nothing when they come.
  void dropPending();
  bool retriesExhausted() const { return counts_[0] > 14 && counts_[1] > 14; }
  bool firstTimeCancel() const { return firstTimeCancel_; }
  bool reportSent() const { return mLogOnce_; }
  // A step is paused (2 s or 3 s); engine ends wait for it.
  bool isPaused() const { return paused_ > 0; }
  // A retry of the engine is scheduled and has not fired yet.
  bool isRetryPending(int engine) const;
  // The engine runs, or its end is still to be handled: on its way from the runner, or held here
  // behind a pause. The run's end waits while either engine is active.
  bool isEngineActive(int engine);
  bool anyEngineActive() { return isEngineActive(1) || isEngineActive(2); }
  // Something of this run is still to come from here: a step paused or held, a retry or a
  // re-check waiting for its time. The run's end is not over while it is.
  bool hasPendingWork() const;

 private:
  static int index(int engine) { return engine == 1 ? 0 : 1; }
  static int other(int engine) { return engine == 1 ? 2 : 1; }
  // Runs `work` now, or after the pause in progress.
  void whenFree(std::function<void()> work);
  void pause(std::chrono::milliseconds duration, std::function<void()> then);
  void drain();
  void after(std::chrono::milliseconds delay, std::function<void()> work);
  // The timers and work still waiting belong to an earlier run from now on: they do nothing.
  void newGeneration();

  void finished(int engine, bool readErrorFile);
  // A run being stopped: stops the engines still running (`kill` as stopEngine takes it), one at a
  // time, each one's end coming back to finished(); once none is left, the file list goes after a
  // pause and the end goes on with afterFatalCheck.
  void stopEnginesThenGoOn(int engine, bool kill);
  void afterFatalCheck(int engine);
  bool retry(int engine);
  void scheduleRetry(int engine);
  void nextChunkOrFinish(int engine);
  void handOff(int engine);
  void finish(int engine);
  void completion(int engine);
  void owedRetry(int engine);
  void exitStep(int engine);
  void runEnding(Ending ending, int engine);
  void traceState();

  Host& host_;
  Settings settings_;
  std::array<int, 2> counts_{0, 0};
  bool firstTimeCancel_ = true;
  bool firstTimeCutOff_ = true;
  bool mLogOnce_ = false;
  int paused_ = 0;
  std::deque<std::function<void()>> held_;
  // Owns the run's pending timers: replaced at each new run, which drops them.
  std::unique_ptr<QObject> timers_;
  quint64 generation_ = 0;
  // Timers of this generation that have not fired yet.
  int waitingTimers_ = 0;
  std::array<int, 2> pendingRetries_{0, 0};
  // Engine ends that arrived during a pause and wait in held_.
  std::array<int, 2> heldEnds_{0, 0};
  // The engine whose end found both engines idle and the list unfinished (0: none).
  int awaitingList_ = 0;
};

}  // namespace run
