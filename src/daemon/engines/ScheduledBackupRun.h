#pragma once
// The daemon's side of a scheduled backup run (and continuous-backup pass) on the shared run
// (run::BackupRun): the daemon's options of the list writer (exclusions from the main
// application's preference file, missing top-level entries passed over, empty sub-folders not
// listed), its argument tables and report filter, the quota dry run and trim of classic
// first-brand accounts, the progress records into the daemon's database, the progress window's
// figures and the cut-off time. What follows an engine's end is ScheduledRunEnding's.
//
// Threads: the writer runs on a thread of its own and reads only atomics here (the stop flags,
// the quota figures); every window change, engine start and ending it asks for runs on the main
// thread while it waits. Everything else is main-thread only.
#include "common/run/BackupRun.h"
#include "common/run/EngineErrors.h"
#include "common/run/EnginePair.h"
#include "common/run/QuotaDryRun.h"
#include "common/run/RunProgress.h"
#include "daemon/engines/RunControl.h"
#include "daemon/engines/RunParts.h"
#include "daemon/job/JobState.h"
#include "daemon/system/DaemonContext.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

struct ScheduledJob;

namespace engines {

class RunHost;

class ScheduledRunEnding;

// The account's quota is used up: 20 MB or less left of a total above 20 MB. Never for an exempt
// (business or second-brand) account.
bool quotaUsedUp(double totalMB, double usedMB, bool exempt);

// A multiple-Mac folder that may stand in a destination: not empty, no "/", no "..", no control
// characters.
bool isSafeMachineFolder(const QString& folder);

class ScheduledBackupRun : public QObject, public RunControl, private run::BackupRun::Program {
  Q_OBJECT

 public:
  struct Account {
    QString accountName;  // vudizuvUserName_: quota, preferences, log-out line
    QString user;         // guserName_: the transfer account
    QString server;
    QString password;
    QString executerPath;
    bool tav = false;
    bool defaultKey = true;
    QString privateKeyFile;  // TAV with its own key: the run's plain key copy
    bool tunnel = false;
    QString tunnelPort, directPort;
    QString machineFolder;     // the Mac's remote folder with multiple-Mac backup on, else empty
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

  // `parts` are the daemon's parts the run works with (the job's state among them: the job in
  // hand, its run book and where it is); `launch` is the launch that hands jobs on.
  ScheduledBackupRun(const RunParts& parts, RunHost& launch);
  ~ScheduledBackupRun() override;

  // A new run: its files, account and counters.
  void prepare(const run::RunPaths& paths, const Account& account);
  // The hand-off of `job`'s backup set: the run's files and account made from the job and what
  // the daemon knows of the account (accountFor), the run prepared, the list writer started.
  void handOff(const ScheduledJob& job, const QStringList& paths) override;
  VudizuvProcessLib* engine(int number) override;
  // The run's account for `job`: its servers, key and tunnel, the machine folder (never one that
  // could leave the account's root), the quota figures, the tool's proxy and bandwidth files, the
  // account's exclusions. May make the run's key copy (a TAV account with its own key).
  Account accountFor(const ScheduledJob& job);
  const Account& account() const { return account_; }

  // Starts the list writer's thread on the backup set and returns.
  void writeBackupsetObjectsToFile(const QStringList& paths);
  // Waits for the writer (serving its main-thread calls meanwhile).
  void waitForListWriter() { run_.waitForListWriter(); }
  // Runs on the writer's thread after its last chunk is counted, before the list is marked done.
  void setBeforeListDoneForTesting(std::function<void()> hook) { run_.setBeforeListDone(std::move(hook)); }
  // Runs after each of the run's engine ends was handled.
  void setAfterEngineEndForTesting(std::function<void()> hook) { afterEngineEnd_ = std::move(hook); }
  // Some dealt files are in no chunk (a chunk file could not be written): the run is a failure.
  bool listIncomplete() const { return listIncomplete_; }
  const run::ChunkListWriter::Result& listResult() const { return run_.listResult(); }

  // The run's 1-second clock: the elapsed time, and the cut-off time looked at even while the
  // tool prints nothing. Started by the first engine start, stopped when the run ends.
  void stopClock() { run_.stopClock(); }
  bool isClockRunning() const { return run_.isClockRunning(); }

  // The engines' call-backs (a daemon with no run prepared passes them over).
  void updateProgress(const QString& text, VudizuvProcessLib* runner) { run_.updateProgress(text, runner); }
  void getError(const QString& text, VudizuvProcessLib* runner) { run_.getError(text, runner); }
  void processFinishedOfEngine(VudizuvProcessLib* runner) { run_.processFinishedOfEngine(runner); }

  // A stop request: the tool is told to stop, the walk ends, and the engines' ends finish the run
  // (once) with the cancel report; with no engine running, a run in progress ends at once. The
  // first stop of a job under way is in its session log; with no job in hand, or a stop already
  // taken, nothing changes but the trace.
  void cancel(const QString& sender) override;
  // Both engines' retry counts to 0 and their retry flags off; whether either engine has one.
  void resetRetries() override;
  bool anyRetries() override;
  // The account's quota is used up (first brand, not business, with a quota file): its total
  // against the run's used figure while the transfer runs, else the job's.
  bool quotaExceededFor(const QString& account) override;
  // The job's folder of chunk lists and progress files goes (when the job has an account).
  void removeRunFiles() override;
  // Only its chunk lists go: the run has ended and starts no chunk again.
  void removeChunkLists();
  // "<account> has logged out" in the daemon's session log and the job's session file, once per
  // job.
  void writeLogoutLine() override;

  // Starts the engine again on its current chunk (main thread).
  void processLoadSharingForEngine(int engine) { run_.restartEngine(engine); }

  run::EnginePair& engines() { return run_.engines(); }
  run::RunProgress& progress() { return run_.progress(); }
  run::EngineErrors& errors() { return run_.errors(); }
  ScheduledRunEnding& ending() { return *ending_; }
  run::QuotaDryRun* quota() { return run_.quota(); }

  // The run's state, read from both threads.
  bool isBackupRunning() { return run_.isBackupRunning(); }
  // Main thread: the controller's flag follows.
  void setBackupRunning(bool running);
  bool filesEnumerationDone() { return run_.filesEnumerationDone() || run_.errors().mFilesEnumerationDone; }
  void setFilesEnumerationDone() { run_.setFilesEnumerationDone(); }
  bool filesEnumerationComplete() const { return run_.filesEnumerationComplete(); }
  qint64 totalFileCount() const { return run_.totalFileCount(); }
  // The stop flags as the writer sees them: refreshed whenever the main thread changes them.
  void syncStopFlags();
  // The used quota in MB, raised by finished full-backup records.
  double usedQuotaMB() { return run_.progress().mUsedQuotaSize; }
  // isQuotaExceededForUser: the account's total against the used figure, as of the last output.
  bool quotaExceeded() const { return quotaExceeded_; }
  // Recomputes it (main thread), after the used figure changed.
  void refreshQuotaFlag();

  // The cut-off time: reached when its hour and minute are now's and its second at most now's
  // plus 30 (the tool's output and the 1-second tick look).
  static bool cutOffReached(const QDateTime& cutOff, const QDateTime& now);

 Q_SIGNALS:
  // What the scheduler is to do for the job: look the account's servers up again (after a
  // failed login, or a move of the account), roll the job's item on after the run, upload the
  // run's record with its grade; write what the job's end could not (a full disk), once the
  // job is closed and its working files are removed.
  void serverLookUpDue(bool accountMoved);
  void scheduleRollDue();
  void sessionRecordDue(const QString& message);
  void jobClosed();
  // The job's stop was taken (its window says so until the job ends).
  void cancelTaken();

 private:
  // run::BackupRun::Program
  bool isCancelled() override { return stopRequested_; }
  bool isQuotaExceeded() override { return quotaExceeded_; }
  bool retriesExhausted() override { return retriesExhausted_; }
  void trace(const QString& line) override;
  void listStarting(const QStringList& paths) override;
  void listEnded() override;
  void stoppedByCancel(int where) override;
  void stoppedByQuota() override;
  // The run keeps the figure; the ending reads it from there.
  void totalFileCountChanged(qint64) override {}
  void chunkWriteFailed(const QString& line) override;
  bool startRefused(int engine) override;
  void sourceListMissing(int engine) override;
  // Progress lines are many: buffered, flushed by the logger at its limit and at the run's end.
  void sessionLine(const QString& line) override;
  void operationMessage(const QString& line) override;
  void insertRecord(const QVariantMap& record, int engine) override;
  // A TAV account's backed-up file is offered to the daemon's thumbnails.
  void backedUpFile(const QString& path) override;
  void outputRead(bool parsed) override;
  void clockTicked() override;
  void errorRead() override { syncStopFlags(); }
  void engineEnded(int engine) override;
  void closeBackupProgressWindow() override;
  void cleanUpSection() override;
  void accountEnded() override;
  void lookUpServers(bool accountMoved) override;
  void accountClosed(const QString& message) override;

  RunParts parts_;
  DaemonContext& context_;
  JobState& state_;
  RunHost& launch_;
  run::BackupRun run_;
  std::unique_ptr<ScheduledRunEnding> ending_;
  Account account_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> quotaExceeded_{false};
  std::atomic<bool> retriesExhausted_{false};
  bool listIncomplete_ = false;
  std::function<void()> afterEngineEnd_;
};

}  // namespace engines
