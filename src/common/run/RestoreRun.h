#pragma once
// One restore run on the shared run core: it owns the restore's engine pair (set to the restore
// direction), its progress records, its error classification, its 1-second clock, the list
// writer's thread with the run's stop flags and totals, and it is the controller of its own
// engines, so their output, error text and ends come straight here.
//
// What differs between programs (the session lines, the window's figures, the online record,
// how the walk and the engines end) is asked of a Program.
//
// Threads: writeRestoreObjectsToFile() starts the list writer on a thread of its own and
// returns. The writer reads the stop flags (atomics) and asks the Program for its opening lines
// (listStarting) and the ends of the walk (stoppedByCancel, stoppedByMaintenance, nothingFound)
// on that thread: the Program moves to the main thread what must run there. Engine starts, key
// files and alerts are performed on the main thread while the writer waits; listWritten too.
// Everything else is main-thread only.
#include "common/run/EngineErrors.h"
#include "common/run/EnginePair.h"
#include "common/run/ListWriterThread.h"
#include "common/run/RestoreEnumerator.h"
#include "common/run/RestoreListWriter.h"
#include "common/run/RunProgress.h"
#include "platform/ClockTimer.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>

namespace run {

class RestoreRun : public VudizuvProcessLibController,
                   private RestoreListWriter::Host,
                   private RestoreEnumerator::Host,
                   private EnginePair::Host,
                   private RunProgress::Host,
                   private EngineErrors::Host {
 public:
  class Program {
   public:
    virtual ~Program() = default;
    // ---- Read from the list writer's thread ----
    virtual void trace(const QString& line) = 0;
    // Before the walk: the program's trace, the session's opening lines, the online record.
    virtual void listStarting(const QStringList& selection) = 0;
    // The walk ended on Cancel (or maintenance the engines reported), on an expansion that
    // answered "under maintenance", or with no file at all (`enumerationFailed`: an expansion
    // returned an error).
    virtual void stoppedByCancel() = 0;
    virtual void stoppedByMaintenance() = 0;
    virtual void nothingFound(bool enumerationFailed) = 0;
    // ---- Main thread ----
    // The writer ended with its last chunk written (or with nothing found).
    virtual void listWritten() = 0;
    // A modal alert with "OK" (the writer waits for it).
    virtual void alert(const QString& text) = 0;
    // A plain key file of the account for one expansion; "" when there is none.
    virtual QString createKeyFile() = 0;
    virtual void removeKeyFile(const QString& path) = 0;
    // The run's session log and file, and its online record.
    virtual void sessionLine(const QString& line) = 0;
    virtual void operationMessage(const QString& line) = 0;
    // A file the tool reports written whole (RunProgress::Host::restoredFile): by default its
    // lines are written at once.
    virtual void restoredFile(const QString& path, const QString& line, const QString& message) {
      (void)path;
      operationMessage(message);
      sessionLine(line);
    }
    // The run's figures after a read of an engine's output and at each tick of the clock.
    virtual void showProgress(const RunProgress::Display& display) = 0;
    // An engine of this run has ended.
    virtual void engineEnded(int engine) = 0;
    // A restart found no source list: the run ends with an error.
    virtual void sourceListMissing(int engine) = 0;
    // What the engines' errors lead to.
    virtual void closeBackupProgressWindow() = 0;
    virtual void stopEnginesForErrors() = 0;
    virtual void cleanUpSection() = 0;
    virtual void accountEnded() = 0;
  };

  // What a restore is given at its preparation.
  struct Setup {
    RunPaths paths;
    CommandValues values;
    QString password;
    // The account as the expansions use it (RestoreEnumerator); `tunnel` is taken from `values`.
    RestoreEnumerator::Account account;
    // The plain key the preparation writes into the run folder (a private-key account).
    bool writesPrivateKey = false;
    QString privateKey;
  };

  // The engines' call-backs come to the run itself; a test may give `engineController` to see
  // them first (it hands them on to the run).
  explicit RestoreRun(Program& program, VudizuvProcessLibController* engineController = nullptr);
  ~RestoreRun() override;
  RestoreRun(const RestoreRun&) = delete;
  RestoreRun& operator=(const RestoreRun&) = delete;

  // Sets up the engine pair for a restore (paths, account, tunnel, destination) and writes the
  // run's key file into its owner-only run folder.
  void prepare(const Setup& setup);
  // A new run's records, error settings and clock: the window's elapsed time then ticks once a
  // second while a restore engine runs, until the run ends.
  void startRun(const EngineErrors::Settings& errors);

  // Starts the list writer's thread on `selection` (already rewritten for snapshots, whose
  // numbered folders are `snapshotFolders`) and returns.
  void writeRestoreObjectsToFile(const QStringList& selection, const QStringList& snapshotFolders);
  // Waits for the writer's thread; on the main thread the event loop runs meanwhile.
  void waitForListWriter() { writer_.wait(); }
  // The list writer's thread has been started and has not ended.
  bool isListWriterRunning() const { return writer_.isRunning(); }
  const RestoreListWriter::Result& listResult() const { return listResult_; }

  EnginePair& engines() { return engines_; }
  RunProgress& progress() { return progress_; }
  EngineErrors& errors() { return errors_; }
  bool hasRunningEngine() { return engines_.engine(1).isRunning() || engines_.engine(2).isRunning(); }
  // The list writer of this run started an engine's tool (main thread).
  bool anyEngineStarted() const { return engineStarted_; }
  // Both engines stop as a restore stops them.
  void stopEnginesForRestore();
  // Reads the engine's error file into the run's errors.
  void parseErrorFileForEngine(int engine);

  // ---- The run's state, read from both threads ----
  bool isRestoreRunning() const { return running_; }
  void setRestoreRunning(bool running) { running_ = running; }
  // Set by Cancel, by the engines' error handling and by a full disk. A folder's listing that
  // runs then is ended: its tool is stopped, not waited for.
  void setCancelled(bool on);
  void setUnderMaintenance(bool on) { underMaintenance_ = on; }
  void setNoSpaceLeft(bool on) { noSpaceLeft_ = on; }
  // A new run's stop flags: none set.
  void clearStops();
  bool filesEnumerationDone() const { return filesEnumerationDone_; }
  void setFilesEnumerationDone(bool on) { filesEnumerationDone_ = on; }
  bool filesEnumerationComplete() const { return filesEnumerationComplete_; }
  qint64 totalFileCount() const { return totalFileCount_; }
  // The whole restore's bytes, known before the run starts (a version restore); the progress is
  // measured against them. Main thread.
  void setTotalRestoreFileSize(double bytes) { progress_.mTotalRestoreFileSize = bytes; }
  void resetTotals();

  // The 1-second clock.
  void stopClock() { clock_.stop(); }
  bool isClockRunning() const { return clock_.isActive(); }

  // VudizuvProcessLibController: this run's engines (others are passed over).
  void processFinishedOfEngine(VudizuvProcessLib* runner) override;
  void getError(const QString& text, VudizuvProcessLib* runner) override;
  void updateProgress(const QString& text, VudizuvProcessLib* runner) override;

 private:
  void runListWriter(const QStringList& selection);
  static void stopListingTool(VPCommandExecuter& tool);
  void clockTicked();

  // RestoreListWriter::Host (the writer's thread)
  bool isCancelled() override { return cancelled_; }
  bool isUnderMaintenance() override { return underMaintenance_; }
  bool isNoSpaceLeft() override { return noSpaceLeft_; }
  bool isRemoteDirectory(const QString& path) override;
  double remoteFileSize(const QString& path) override;
  RestoreEnumerator::Result expandFolder(const QString& folder, const RestoreEnumerator::EntrySink& sink) override;
  void startEngine(int engine, const QString& chunkPath) override;
  void sessionLine(const QString& line) override { program_.sessionLine(line); }
  void trace(const QString& line) override { program_.trace(line); }
  void totalsChanged(qint64 files, double bytes) override;

  // RestoreEnumerator::Host
  void alert(const QString& text) override;
  QString createKeyFile() override;
  void removeKeyFile(const QString& path) override;
  bool shouldStop() override { return cancelled_; }
  void listingToolRuns(VPCommandExecuter* tool) override;

  // EnginePair::Host
  // Only backup chunks are tested against the quota.
  void checkQuotaBeforeStart(int) override {}
  // The restore's clock runs from the start of the run (startRun).
  void startClockIfStopped() override {}
  void sourceListMissing(int engine) override { program_.sourceListMissing(engine); }
  // Files not restored: counted, and named in the session log.
  void chunkNotHandedOver(const QString& chunkPath, qint64 files, const QString& error) override {
    errors_.mFailureCount += int(files);
    program_.sessionLine(EnginePair::handOverFailureLine(chunkPath, files, error));
  }

  // RunProgress::Host
  VudizuvProcessLib& runner(int engine) override { return engines_.engine(engine); }
  bool isEngineRunning(int engine) override { return engines_.engine(engine).isRunning(); }
  double secondsSinceStart() override;
  // The restored files' lines and the failed files' "Error:" lines go to the run's online record.
  void operationMessage(const QString& line) override { program_.operationMessage(line); }
  void restoredFile(const QString& path, const QString& line, const QString& message) override {
    program_.restoredFile(path, line, message);
  }
  // None is asked of a restore: its files are no backed-up files.
  void insertRecord(const QVariantMap&, int) override {}
  void backedUpFile(const QString&) override {}
  void fileChangedWhileSent(const QString&, int) override {}

  // EngineErrors::Host
  void trace(const QString& line, bool) override { program_.trace(line); }
  void sessionFileLine(const QString& line) override { program_.sessionLine(line); }
  void closeBackupProgressWindow() override { program_.closeBackupProgressWindow(); }
  void stopEngines() override { program_.stopEnginesForErrors(); }
  void cleanUpSection() override { program_.cleanUpSection(); }
  void accountEnded() override { program_.accountEnded(); }
  // A closed account's message is already in the session file and its schedules are gone.
  void accountClosed(const QString&) override {}
  // Only a scheduled run looks the servers up again after a network error.
  void lookUpServers(bool) override {}

  Program& program_;
  EnginePair engines_;
  RunProgress progress_;
  EngineErrors errors_;
  RestoreEnumerator::Account account_;
  QStringList snapshotFolders_;
  QString restoreFolder_;
  bool tav_ = false;
  platform::ClockTimer clock_;
  qint64 startedMs_ = -1;
  std::atomic<bool> running_{false};
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> underMaintenance_{false};
  std::atomic<bool> noSpaceLeft_{false};
  std::atomic<bool> filesEnumerationDone_{false};
  std::atomic<bool> filesEnumerationComplete_{false};
  std::atomic<bool> engineStarted_{false};
  // The tool of the folder listing that runs on the writer's thread, if any; a cancel stops it.
  std::mutex listingMutex_;
  VPCommandExecuter* listingTool_ = nullptr;
  std::atomic<qint64> totalFileCount_{0};
  ListWriterThread writer_;
  RestoreListWriter::Result listResult_;
};

}  // namespace run
