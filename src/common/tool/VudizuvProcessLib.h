#pragma once
// Runs one transfer-tool process at a time and reports what it prints, and its end, to a
// controller. The backup, restore and search engines are instances of this class; a runner is
// reused run after run (a new run is started only after the controller heard the previous end).
//
// A run ends when the last of three things has happened: the tool has ended, its standard output
// has reached its end, and, if it wrote error text, its standard error has reached its end. A
// process the tool started may hold the streams after the tool ended; its lines keep arriving
// until it lets go of them, and only then does the run end. Each run ends exactly once.
//
// Threads:
// - The reading thread is the one that called startProcess(). It must run its event loop while
//   the tool runs: the streams are read there, and updateProgress() and getError() arrive there.
// - The end handling runs on the main thread: it delivers what was left of the output (the text
//   after the last "\n", an unfinished character), then processFinishedOfEngine() follows from
//   the main thread's event loop, once the end handling is complete (so the controller may start
//   the next run from it) and after what was queued there before; no fixed wait is added, since
//   the tool has exited and both streams are at their end. The reading thread hands the end
//   handling over and goes on; it never waits
//   for the main thread, so the main thread may block on the reading thread (join it, call into
//   it and wait) without a deadlock. When the reading thread is the main thread, the end
//   handling runs at once.
// - waitUntilExit() may be called from any thread; it never waits for the main thread.
//   stopProcess() and stopProcessForRestore() may be called from any thread.
// - Everything else (setters, startProcess()) belongs to the reading thread, between runs: a
//   new run is started only once the controller heard the previous end.
#include "common/text/Utf8ChunkDecoder.h"
#include "common/tool/ChildOutputPipes.h"
#include "platform/ProcessHandle.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class QProcess;
class QSocketNotifier;
class VudizuvProcessLib;

// The receiver of a runner's reports. Each report names the runner, so a controller that owns
// several runners tells them apart by identity.
class VudizuvProcessLibController {
 public:
  virtual ~VudizuvProcessLibController() = default;
  // The run has ended (main thread, from its event loop, after the end handling).
  virtual void processFinishedOfEngine(VudizuvProcessLib* engine) = 0;
  // Text the tool wrote on standard error, chunk by chunk as it was read.
  virtual void getError(const QString& text, VudizuvProcessLib* engine) = 0;
  // Complete lines the tool wrote on standard output: one or more lines, each ending in "\n" (a
  // "\r" before it is kept). At the end of a run, the last unterminated text follows alone.
  virtual void updateProgress(const QString& text, VudizuvProcessLib* engine) = 0;
};

class VudizuvProcessLib {
 public:
  explicit VudizuvProcessLib(VudizuvProcessLibController* controller);
  // The full form: standard input, output and error can be bound to files instead of the
  // runner's own pipes (an empty path keeps the pipe; a stream bound to a file is not read).
  VudizuvProcessLib(VudizuvProcessLibController* controller, const QString& stdinFile, const QString& stdoutFile,
                    const QString& stderrFile, const QString& workingDirectory, const QProcessEnvironment& environment,
                    const QStringList& arguments);
  ~VudizuvProcessLib();
  VudizuvProcessLib(const VudizuvProcessLib&) = delete;
  VudizuvProcessLib& operator=(const VudizuvProcessLib&) = delete;

  // Not owned. Reports go to the controller set at the moment they are made.
  void setController(VudizuvProcessLibController* controller) { controller_ = controller; }
  VudizuvProcessLibController* controller() const { return controller_; }

  // Element 0 is the executable path, the rest are its arguments in order.
  void setArguments(const QStringList& arguments) { arguments_ = arguments; }
  QStringList arguments() const { return arguments_; }
  // The child's complete environment; by default it inherits this program's. Passwords go here
  // (see transfertool::environmentWithPassword), never into this program's environment.
  void setEnvironment(const QProcessEnvironment& environment) { environment_ = environment; }
  QProcessEnvironment environment() const { return environment_; }
  // The child ends with this program (platform::endWithParent); start the run on the main thread.
  void setEndsWithParent(bool on) { endsWithParent_ = on; }
  // The child's current folder; empty means inherited.
  void setWorkingDirectory(const QString& folder) { workingDirectory_ = folder; }
  QString workingDirectory() const { return workingDirectory_; }

  // Launches the tool. A tool that cannot be launched (missing, not executable) is reported as
  // a failed run: its reason through getError(), then the end as for any run, with
  // terminationStatus() 127 and didFailToStart() true.
  void startProcess();
  bool isRunning() const { return running_; }
  // Blocks until the child has ended. From the reading thread it reads the streams meanwhile and
  // reports what they held; when nothing else holds them, the run's end handling has run (on the
  // main thread) or been handed to it before it returns.
  void waitUntilExit();
  // 0 while the child runs; then its exit status, or the number of the signal that ended it.
  int terminationStatus() const { return running_ ? 0 : exitStatus_.load(); }
  // True when the last child was ended by a signal rather than exiting.
  bool didCrash() const { return !running_ && crashed_; }
  bool didFailToStart() const { return !running_ && failedToStart_; }

  // How long a stream that a slow writer emptied rests before it is read again (5 ms); tests
  // lengthen it to see that no end of a run waits for it.
  static void setReadRestForTesting(std::chrono::milliseconds rest);

  // Kills the running child (signal 9). Signals nothing when no child of this runner runs: a
  // finished child's id may already belong to another process. True when a signal was sent.
  // Any thread may call it.
  bool stopProcess();
  // Asks the running child to end (signal 15); nothing when no child runs.
  bool stopProcessForRestore();

  // True from startProcess() until the end handling has run.
  bool isOperationIsRunning() const { return processing_; }
  void setIsOperationIsRunning(bool running) { processing_ = running; }
  // True from startProcess() until the controller has been told of the run's end
  // (processFinishedOfEngine): after the end handling, the report is still queued on the main
  // thread. A run's end waits for it, so the engine's error file is read before the run ends.
  bool isEndPending() const { return endsReported_.load() < runsStarted_.load(); }

  // The process id of the child launched last (0 before the first launch or when it failed).
  qint64 processId() const { return processId_; }
  // When the child was launched last (real time, nanoseconds since the epoch; 0 before the first
  // launch): the tool looks at its list's files then, so a file changed later is not what it sent.
  qint64 startedAtNs() const { return startedAtNs_; }

  // Byte counters kept for the controller's progress arithmetic; the runner only zeroes
  // cumulativeSizeForSession at each start.
  double cumulativeSizeForSession() const { return cumulativeSizeForSession_; }
  void setCumulativeSizeForSession(double value) { cumulativeSizeForSession_ = value; }
  double cumulativeSizeTillPrevSession() const { return cumulativeSizeTillPrevSession_; }
  void setCumulativeSizeTillPrevSession(double value) { cumulativeSizeTillPrevSession_ = value; }
  double cumulativeIncrementalSkipSize() const { return cumulativeIncrementalSkipSize_; }
  void setCumulativeIncrementalSkipSize(double value) { cumulativeIncrementalSkipSize_ = value; }
  double cumulativeIncrementalSkipSizeTillPrevSession() const { return cumulativeIncrementalSkipSizeTillPrevSession_; }
  void setCumulativeIncrementalSkipSizeTillPrevSession(double value) {
    cumulativeIncrementalSkipSizeTillPrevSession_ = value;
  }

 private:
  struct ReadOutcome {
    qint64 bytes = 0;
    // The last read got less than a full buffer: the stream held no more.
    bool emptied = false;
  };
  // Reads what `stream` holds, at most `maxReads` reads, until a read finds it emptied (-1:
  // until a read finds nothing left for now).
  ReadOutcome readStream(ChildOutputPipes::Stream stream, int maxReads);
  // Notes `bytes`, read now from the stream's notifier; true while the tool writes at a pace
  // that a rest could not turn into a full pipe.
  bool isSlowWriter(ChildOutputPipes::Stream stream, qint64 bytes);
  void pauseReading(ChildOutputPipes::Stream stream);
  void deliverOutput(QByteArrayView data);
  void deliverError(QByteArrayView data);
  void streamEnded(ChildOutputPipes::Stream stream);
  // Records the end of the process (status, running flag) and wakes waiters.
  void markEnded(int status);
  void taskStopped(int exitCode, bool crashed);
  void failedToStart(const QString& reason);
  void stopReading();
  // The end of the run, once the process and the awaited streams have all ended.
  void endOfStreamsAndProcess();
  // The end handling proper, on the main thread.
  void cleanup(const QString& restOfOutput, const QString& restOfError);
  void releaseTask();

  VudizuvProcessLibController* controller_ = nullptr;
  QProcess* task_ = nullptr;  // lives in the thread that started the run
  std::unique_ptr<ChildOutputPipes> pipes_ = std::make_unique<ChildOutputPipes>();
  std::array<QSocketNotifier*, 2> notifiers_{};  // children of task_
  // How fast the tool fills each stream, measured over spans of at least a rest's length.
  struct Pace {
    QElapsedTimer since;  // the start of the span being measured
    qint64 bytes = 0;     // read in it so far
    bool fast = false;    // the verdict of the last span
  };
  std::array<Pace, 2> pace_{};
  std::vector<QMetaObject::Connection> connections_;
  QString stdinFile_, stdoutFile_, stderrFile_;
  QString workingDirectory_;
  QProcessEnvironment environment_{QProcessEnvironment::InheritFromParent};
  QStringList arguments_;

  // End-of-stream and end-of-process markers of the run.
  bool stdoutEmpty_ = true;
  bool stderrEmpty_ = true;
  bool taskDidTerminate_ = false;
  bool endHandled_ = false;
  bool endsWithParent_ = false;
  // Text read on standard output after its last "\n".
  QString streamString_;
  QString spareBuffer_;
  QByteArray readBuffer_;
  // Bytes of a character split between two reads, one decoder per stream.
  Utf8ChunkDecoder stdoutDecoder_;
  Utf8ChunkDecoder stderrDecoder_;

  std::atomic<bool> running_{false};
  std::atomic<bool> processing_{false};
  std::atomic<int> exitStatus_{0};
  std::atomic<bool> crashed_{false};
  std::atomic<bool> failedToStart_{false};
  std::atomic<qint64> processId_{0};
  platform::ProcessHandle child_;
  std::mutex exitMutex_;
  std::condition_variable exited_;

  qint64 startedAtNs_ = 0;
  double cumulativeSizeForSession_ = 0.0;
  double cumulativeSizeTillPrevSession_ = 0.0;
  double cumulativeIncrementalSkipSize_ = 0.0;
  double cumulativeIncrementalSkipSizeTillPrevSession_ = 0.0;

  // Runs started and the number of the last run whose end the controller was told of.
  std::atomic<quint64> runsStarted_{0};
  std::atomic<quint64> endsReported_{0};

  // Cleared when the runner is destroyed, so a pending finish report is dropped.
  std::shared_ptr<int> lifeToken_ = std::make_shared<int>(0);
};
