#pragma once
// The daemon's scheduled backup run (and continuous-backup pass) on the shared run core: the list
// writer's thread with the daemon's options (exclusions from the main application's preference
// file, missing top-level entries passed over, empty sub-folders not listed), the engine pair
// with the daemon's argument tables, the quota dry run and trim of classic first-brand accounts,
// the progress records into the daemon's database and the error classification. What follows an
// engine's end is ScheduledRunEnding's.
//
// Threads: the writer runs on a thread of its own and reads only atomics here (the stop flags,
// the quota figures); every window change, engine start and ending it asks for runs on the main
// thread while it waits. Everything else is main-thread only.
#include "common/run/ChunkListWriter.h"
#include "common/run/EngineErrors.h"
#include "common/run/EnginePair.h"
#include "common/run/ExclusionRules.h"
#include "common/run/QuotaDryRun.h"
#include "common/run/RunProgress.h"
#include "platform/ClockTimer.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class VudizuvDaemonController;

namespace engines {

class ScheduledRunEnding;

// The account's quota is used up: 20 MB or less left of a total above 20 MB. Never for an exempt
// (business or second-brand) account.
bool quotaUsedUp(double totalMB, double usedMB, bool exempt);

// A multiple-Mac folder that may stand in a destination: not empty, no "/", no "..", no control
// characters.
bool isSafeMachineFolder(const QString& folder);

class ScheduledBackupRun : public run::ChunkListWriter::Host,
                           public run::EnginePair::Host,
                           public run::RunProgress::Host,
                           public run::EngineErrors::Host {
 public:
  struct Account {
    QString accountName;  // gVudizuvUserName: quota, preferences, log-out line
    QString user;         // guserName: the transfer account
    QString server;
    QString password;
    QString executerPath;
    bool tav = false;
    bool defaultKey = true;
    QString privateKeyFile;  // TAV with its own key: the run's plain key copy
    bool tunnel = false;
    QString tunnelPort, directPort;
    QString machineFolder;  // the Mac's remote folder with multiple-Mac backup on, else empty
    bool checksQuota = false;  // classic, first brand, not business: the dry run trims
    bool quotaExempt = false;  // second brand or business: never used up
    double totalQuotaMB = 0, usedQuotaMB = 0, freeQuotaMB = 0;
    QString proxyArgument = QStringLiteral("--proxy=");
    std::array<QString, 2> bandwidthArguments;
    QVariantMap exclusions;  // the account's dictionary of the main application's preferences
    bool excludeHiddenFiles = true;
    QString schedulesArchive;
    QString loggedInUsersList;
    QString sessionFile;
  };

  explicit ScheduledBackupRun(VudizuvDaemonController& daemon);
  ~ScheduledBackupRun() override;

  // A new run: its files, account and counters.
  void prepare(const run::RunPaths& paths, const Account& account);
  const Account& account() const { return account_; }

  // Starts the list writer's thread on the backup set and returns.
  void writeBackupsetObjectsToFile(const QStringList& paths);
  // Waits for the writer (serving its main-thread calls meanwhile).
  void waitForListWriter();
  // Runs on the writer's thread after its last chunk is counted, before the list is marked done.
  void setBeforeListDoneForTesting(std::function<void()> hook) { beforeListDone_ = std::move(hook); }
  // Some dealt files are in no chunk (a chunk file could not be written): the run is a failure.
  bool listIncomplete() const { return listIncomplete_; }
  const run::ChunkListWriter::Result& listResult() const { return listResult_; }

  // The run's 1-second clock: the elapsed time, and the cut-off time looked at even while the
  // tool prints nothing. Started by the first engine start, stopped when the run ends.
  void stopClock() { clock_.stop(); }
  bool isClockRunning() const { return clock_.isActive(); }

  // The engines' call-backs (a daemon with no run prepared passes them over).
  void updateProgress(const QString& text, VudizuvProcessLib* runner);
  void getError(const QString& text, VudizuvProcessLib* runner);
  void processFinishedOfEngine(VudizuvProcessLib* runner);

  // Engine entry points (main thread).
  void fireBackupProcessForEnginge1WithFile(const QString& chunk);
  void fireBackupProcessForEnginge2WithFile(const QString& chunk);
  void processLoadSharingForEngine(int engine);

  run::EnginePair& engines() { return engines_; }
  run::RunProgress& progress() { return progress_; }
  run::EngineErrors& errors() { return errors_; }
  ScheduledRunEnding& ending() { return *ending_; }
  run::QuotaDryRun* quota() { return quota_.get(); }

  // The run's state, read from both threads.
  bool isBackupRunning() override { return backupRunning_; }
  // Main thread: the controller's flag follows.
  void setBackupRunning(bool running);
  bool filesEnumerationDone() const { return filesEnumerationDone_ || errors_.mFilesEnumerationDone; }
  void setFilesEnumerationDone() { filesEnumerationDone_ = true; }
  bool filesEnumerationComplete() const { return filesEnumerationComplete_; }
  qint64 totalFileCount() const { return totalFileCount_; }
  // The stop flags as the writer sees them: refreshed whenever the main thread changes them.
  void syncStopFlags();
  // The used quota in MB, raised by finished full-backup records.
  double usedQuotaMB() const { return progress_.mUsedQuotaSize; }
  // isQuotaExceededforUser: the account's total against the used figure, as of the last output.
  bool quotaExceeded() const { return quotaExceeded_; }
  // Recomputes it (main thread), after the used figure changed.
  void refreshQuotaFlag();

  // run::ChunkListWriter::Host
  bool isCancelled() override { return stopRequested_; }
  bool isQuotaExceeded() override { return quotaExceeded_; }
  bool retriesExhausted() override { return retriesExhausted_; }
  void startEngine(int engine, const QString& chunkPath) override;
  void stoppedByCancel(int where) override;
  void stoppedByQuota() override;
  void finishedWithoutChunk() override {}
  void enumerationDone() override { filesEnumerationDone_ = true; }
  void totalFileCountChanged(qint64 count) override { totalFileCount_ = count; }
  void chunkWriteFailed(const QString& chunkPath, const QString& error, qint64 unlistedFiles) override;
  void trace(const QString& line) override;

  // run::EnginePair::Host
  void checkQuotaBeforeStart(int engine) override;
  void startClockIfStopped() override;
  void sourceListMissing(int engine) override;

  // run::RunProgress::Host
  VudizuvProcessLib& runner(int engine) override { return engines_.engine(engine); }
  bool isEngineRunning(int engine) override { return engines_.engine(engine).isRunning(); }
  double secondsSinceStart() override;
  void insertRecord(const QVariantMap& record, int engine) override;
  void sessionLine(const QString& line) override;
  void operationMessage(const QString& line) override;
  // A TAV account's backed-up file is offered to the daemon's thumbnails.
  void backedUpFile(const QString& path) override;

  // run::EngineErrors::Host
  void trace(const QString& line, bool) override { trace(line); }
  void sessionFileLine(const QString& line) override { sessionLine(line); }
  void closeBackupProgressWindow() override;
  void stopEngines() override;
  void cleanUpSection() override;
  void accountEnded() override;
  void lookUpServers(bool accountMoved) override;
  void accountClosed(const QString& message) override;

  // The cut-off time: reached when its hour and minute are now's and its second at most now's
  // plus 30 (the tool's output and the 1-second tick look).
  static bool cutOffReached(const QDateTime& cutOff, const QDateTime& now);

 private:
  void runListWriter(const QStringList& paths);
  void writeSessionStart(const QStringList& paths);
  void listEnded();

  VudizuvDaemonController& daemon_;
  run::EnginePair engines_;
  run::RunProgress progress_;
  run::EngineErrors errors_;
  std::unique_ptr<ScheduledRunEnding> ending_;
  std::unique_ptr<run::QuotaDryRun> quota_;
  run::ExclusionRules rules_;
  Account account_;
  std::thread writer_;
  run::ChunkListWriter::Result listResult_;
  qint64 startedMs_ = -1;
  bool prepared_ = false;
  platform::ClockTimer clock_;
  std::atomic<bool> backupRunning_{false};
  std::atomic<bool> writerDone_{true};
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> quotaExceeded_{false};
  std::atomic<bool> retriesExhausted_{false};
  std::atomic<bool> filesEnumerationDone_{false};
  std::atomic<bool> filesEnumerationComplete_{false};
  std::atomic<qint64> totalFileCount_{0};
  bool listIncomplete_ = false;
  std::function<void()> beforeListDone_;
};

}  // namespace engines
