#pragma once
// One backup run on the shared run core, as both programs drive it (the main application's
// Backup Now and dropped items, the daemon's scheduled runs and continuous passes): it owns the
// engine pair, the progress records, the error classification, the quota dry run, the exclusion
// rules, the list writer's thread and the run's 1-second clock, and it is the controller of its
// own engines, so their output, error text and ends come straight here.
//
// What differs between the programs (the session lines, the window's figures, the database
// records, the quota test, how the walk and the engines end) is asked of a Program.
//
// Threads: writeBackupsetObjectsToFile() starts the list writer on a thread of its own and
// returns. The writer asks the Program its stop questions (isCancelled, isQuotaExceeded,
// retriesExhausted) from that thread, so their answers must be safe to read there; it hands the
// Program the walk's start and end on that thread too (listStarting, listEnded: the Program moves
// to the main thread what must run there). Every engine start and a failed chunk's accounting run
// on the main thread while the writer waits. Everything else is main-thread only.
#include "common/run/AccountValues.h"
#include "common/run/ChunkListWriter.h"
#include "common/run/EngineErrors.h"
#include "common/run/EnginePair.h"
#include "common/run/ExclusionRules.h"
#include "common/run/ListWriterThread.h"
#include "common/run/QuotaDryRun.h"
#include "common/run/RunProgress.h"
#include "platform/ClockTimer.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

namespace run {

class BackupRun : public VudizuvProcessLibController,
                  private ChunkListWriter::Host,
                  private EnginePair::Host,
                  private RunProgress::Host,
                  private EngineErrors::Host {
 public:
  class Program {
   public:
    virtual ~Program() = default;
    // ---- Read from the list writer's thread ----
    // Cancelled, or the account is under maintenance.
    virtual bool isCancelled() = 0;
    virtual bool isQuotaExceeded() = 0;
    // Both engines used up their retries.
    virtual bool retriesExhausted() = 0;
    virtual void trace(const QString& line) = 0;
    // ---- The walk (called on the writer's thread) ----
    // Before the walk: the program's trace and the session's opening lines.
    virtual void listStarting(const QStringList& paths) = 0;
    // The walk is over; its result is the run's listResult().
    virtual void listEnded() = 0;
    // The walk ended on a cancel or maintenance stop, before a top-level path (1) or inside a
    // folder (2); or on the used-up quota.
    virtual void stoppedByCancel(int where) = 0;
    virtual void stoppedByQuota() = 0;
    // Files dealt so far (the run keeps the figure as well).
    virtual void totalFileCountChanged(qint64 count) = 0;
    // ---- Main thread ----
    // A chunk file could not be written: its files were counted as failed; `line` tells it.
    virtual void chunkWriteFailed(const QString& line) = 0;
    // An engine is to start on its first chunk: true when the quota holds it back (the program
    // has told why).
    virtual bool startRefused(int engine) = 0;
    // A restart found no source list: the run ends with an error.
    virtual void sourceListMissing(int engine) = 0;
    // The run's session log and file, and its online record.
    virtual void sessionLine(const QString& line) = 0;
    virtual void operationMessage(const QString& line) = 0;
    // A finished backup file's record for the local database.
    virtual void insertRecord(const QVariantMap& record, int engine) = 0;
    // A newly backed-up file of a TAV account (its thumbnails).
    virtual void backedUpFile(const QString& path) = 0;
    // An engine's output was read (`parsed`: it held text and the figures changed).
    virtual void outputRead(bool parsed) = 0;
    // The run's 1-second clock ticked.
    virtual void clockTicked() = 0;
    // Error text was classified.
    virtual void errorRead() = 0;
    // An engine of this run has ended.
    virtual void engineEnded(int engine) = 0;
    // What the engines' errors lead to.
    virtual void closeBackupProgressWindow() = 0;
    virtual void cleanUpSection() = 0;
    virtual void accountEnded() = 0;
    virtual void lookUpServers(bool accountMoved) = 0;
    virtual void accountClosed(const QString& message) = 0;
  };

  // What a run is given at its start.
  struct Setup {
    RunPaths paths;
    CommandValues values;
    QString password;
    std::array<QString, 2> bandwidthArguments;
    // The dry run's account and the free figure it starts from.
    bool checksQuota = false;
    double freeQuotaMB = 0;
    // The used figure the progress records keep up to date, from the account's.
    double usedQuotaMB = 0;
    bool tav = false;
    QVariantMap exclusions;
    bool excludeHiddenFiles = true;
    EngineErrors::Settings errors;
    // The plain key the walk writes to the run folder first (writesPrivateKey).
    bool writesPrivateKey = false;
    QString privateKey;
    // The list writer's choices.
    bool listEmptySubfolders = true;
    bool skipMissingTopLevel = false;
    // Files found up to date are recorded as well (RunProgress::recordsFilesInSync).
    bool recordsFilesInSync = false;

    // What every program's account record gives a run (the fields have the same names in each);
    // `tunnel` and `macFolder` as for accountCommandValues.
    template <class Account>
    static Setup of(const Account& account, const RunPaths& paths, bool tunnel, const QString& macFolder) {
      Setup s;
      s.paths = paths;
      s.values = accountCommandValues(account, paths, tunnel, macFolder);
      s.password = account.password;
      s.bandwidthArguments = account.bandwidthArguments;
      s.checksQuota = account.checksQuota;
      s.freeQuotaMB = account.freeQuotaMB;
      s.usedQuotaMB = account.usedQuotaMB;
      s.tav = account.tav;
      s.exclusions = account.exclusions;
      s.excludeHiddenFiles = account.excludeHiddenFiles;
      s.errors.executorPath = account.executerPath;
      s.errors.accountName = account.accountName;
      s.errors.loginName = account.user;
      s.errors.schedulesArchive = account.schedulesArchive;
      s.errors.loggedInUsersList = account.loggedInUsersList;
      return s;
    }
  };

  // The engines' call-backs come to the run itself; a test may give `engineController` to see
  // them first (it hands them on to the run).
  BackupRun(Program& program, RunProgress::Rules rules, VudizuvProcessLibController* engineController = nullptr);
  ~BackupRun() override;
  BackupRun(const BackupRun&) = delete;
  BackupRun& operator=(const BackupRun&) = delete;

  // A new run: its files, account and counters; the last walk is waited for first.
  void prepare(const Setup& setup);
  bool isPrepared() const { return prepared_; }

  // Starts the list writer's thread on the backup set and returns.
  void writeBackupsetObjectsToFile(const QStringList& paths);
  // Waits for the writer (serving its main-thread calls meanwhile).
  void waitForListWriter() { writer_.wait(); }
  // The list writer's thread has been started and has not ended.
  bool isListWriterRunning() const { return writer_.isRunning(); }
  const ChunkListWriter::Result& listResult() const { return listResult_; }
  // Runs on the writer's thread after its last chunk is counted, before the list is marked done.
  void setBeforeListDone(std::function<void()> hook) { beforeListDone_ = std::move(hook); }

  // Engine entry points (main thread): the first start on a chunk (unless the program refuses
  // it) and a restart on the engine's current chunk.
  void fireEngine(int engine, const QString& chunk);
  void restartEngine(int engine) { engines_.restart(engine); }

  EnginePair& engines() { return engines_; }
  RunProgress& progress() { return progress_; }
  EngineErrors& errors() { return errors_; }
  QuotaDryRun* quota() { return quota_.get(); }

  // The run's state, read from both threads.
  bool isBackupRunning() override { return backupRunning_; }
  void setBackupRunning(bool running) { backupRunning_ = running; }
  bool filesEnumerationDone() const { return filesEnumerationDone_; }
  void setFilesEnumerationDone() { filesEnumerationDone_ = true; }
  bool filesEnumerationComplete() const { return filesEnumerationComplete_; }
  void setFilesEnumerationComplete() { filesEnumerationComplete_ = true; }
  qint64 totalFileCount() const { return totalFileCount_; }
  // An engine's tool was started in this run (a first start that handed over no list starts none).
  bool anyEngineStarted() const { return engineStarted_; }
  void setTotalFileCount(qint64 count) { totalFileCount_ = count; }

  // The 1-second clock: started by the first engine start, stopped by the program.
  void stopClock() { clock_.stop(); }
  bool isClockRunning() const { return clock_.isActive(); }
  double secondsSinceStart() override;

  // Both engines' processes stop.
  void stopEngines() override;
  // Reads the engine's error file into the run's errors.
  void parseErrorFileForEngine(int engine);

  // The session line of a file that changed while it was sent.
  static QString changedWhileSentLine(const QString& path);

  // VudizuvProcessLibController: this run's engines (others are passed over).
  void updateProgress(const QString& text, VudizuvProcessLib* runner) override;
  void getError(const QString& text, VudizuvProcessLib* runner) override;
  void processFinishedOfEngine(VudizuvProcessLib* runner) override;

 private:
  void walk(const QStringList& paths);

  // ChunkListWriter::Host
  bool isCancelled() override { return program_.isCancelled(); }
  bool isQuotaExceeded() override { return program_.isQuotaExceeded(); }
  bool retriesExhausted() override { return program_.retriesExhausted(); }
  void startEngine(int engine, const QString& chunkPath) override;
  void stoppedByCancel(int where) override { program_.stoppedByCancel(where); }
  void stoppedByQuota() override { program_.stoppedByQuota(); }
  // Told by listEnded, once the result is in.
  void finishedWithoutChunk() override {}
  void enumerationDone() override { filesEnumerationDone_ = true; }
  void totalFileCountChanged(qint64 count) override;
  void chunkWriteFailed(const QString& chunkPath, const QString& error, qint64 unlistedFiles) override;
  void trace(const QString& line) override { program_.trace(line); }

  // EnginePair::Host
  void checkQuotaBeforeStart(int engine) override;
  void startClockIfStopped() override;
  void sourceListMissing(int engine) override { program_.sourceListMissing(engine); }
  void chunkNotHandedOver(const QString& chunkPath, qint64 files, const QString& error) override;

  // RunProgress::Host
  VudizuvProcessLib& runner(int engine) override { return engines_.engine(engine); }
  bool isEngineRunning(int engine) override { return engines_.engine(engine).isRunning(); }
  void insertRecord(const QVariantMap& record, int engine) override { program_.insertRecord(record, engine); }
  void sessionLine(const QString& line) override { program_.sessionLine(line); }
  void operationMessage(const QString& line) override { program_.operationMessage(line); }
  void backedUpFile(const QString& path) override { program_.backedUpFile(path); }
  void fileChangedWhileSent(const QString& path, int engine) override;

  // EngineErrors::Host
  void trace(const QString& line, bool) override { program_.trace(line); }
  void sessionFileLine(const QString& line) override { program_.sessionLine(line); }
  void closeBackupProgressWindow() override { program_.closeBackupProgressWindow(); }
  void cleanUpSection() override { program_.cleanUpSection(); }
  void accountEnded() override { program_.accountEnded(); }
  void lookUpServers(bool accountMoved) override { program_.lookUpServers(accountMoved); }
  void accountClosed(const QString& message) override { program_.accountClosed(message); }

  Program& program_;
  EnginePair engines_;
  RunProgress progress_;
  EngineErrors errors_;
  std::unique_ptr<QuotaDryRun> quota_;
  ExclusionRules rules_;
  Setup setup_;
  ListWriterThread writer_;
  ChunkListWriter::Result listResult_;
  std::function<void()> beforeListDone_;
  platform::ClockTimer clock_;
  qint64 startedMs_ = -1;
  bool prepared_ = false;
  std::atomic<bool> backupRunning_{false};
  std::atomic<bool> filesEnumerationDone_{false};
  std::atomic<bool> filesEnumerationComplete_{false};
  std::atomic<qint64> totalFileCount_{0};
  std::atomic<bool> engineStarted_{false};
  // The bytes of the files the list writer has listed, and whether it listed them all.
  std::atomic<qint64> listedBytes_{0};
  std::atomic<bool> listedAll_{false};
};

}  // namespace run
