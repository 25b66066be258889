#pragma once
// The main application's interactive backup run on the shared run core: the list writer's thread
// (writeBackupsetObjectsToFile), the engine entry points with their trace lines, and the quota
// check before each classic start. What belongs to the main window (the progress window, the run
// flags, the end-of-run logs) is asked of a Controller; the local backup database is reached
// through a Database. Both are interfaces so the run can be driven by tests.
//
// Threads: writeBackupsetObjectsToFile() starts the list writer on its own thread and returns. The
// writer asks the Controller's questions (isCancelled, isQuotaExceeded, ...) from that thread, so
// their answers must be safe to read there; everything it asks the Controller to do, and every
// engine start, is performed on the main thread while the writer waits.
#include "app/main/LocalDatabaseService.h"
#include "app/runs/RunAccount.h"
#include "app/runs/RunEnding.h"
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

#include <atomic>
#include <memory>
#include <optional>

namespace runs {

class InteractiveBackupRun : public run::ChunkListWriter::Host,
                             public run::EnginePair::Host,
                             public RunEnding::Transfer {
 public:
  class Controller {
   public:
    virtual ~Controller() = default;
    // Read from the writer's thread.
    virtual bool isCancelled() = 0;  // cancelled, or the account is under maintenance
    virtual bool isQuotaExceeded() = 0;
    virtual bool retriesExhausted() = 0;  // both retry counts above 14
    // Performed on the main thread.
    virtual void closeBackupProgressWindow() = 0;
    virtual void logFileTransferCounts() = 0;
    virtual void writeQuotaExcededDetailsToLogSendnotification() = 0;
    virtual void logoutStr() = 0;
    // Both retry counts to 0 and both retry flags off.
    virtual void resetRetries() = 0;
    // The session log and the run's session file, each line written at once.
    virtual void sessionLine(const QString& line) = 0;
    // A restart found no source list: the run ends with an error.
    virtual void clearTheBackupStatusDueToErrors(int engine) = 0;
    // The interactive trace; a program may send it elsewhere.
    virtual void trace(const QString& line);
    // ---- What the engines' output and error texts lead to (main thread) ----
    // The progress window's figures after each read of an engine's output.
    virtual void showProgress(const run::RunProgress::Display& display) = 0;
    // A line of the run's online session record ("Success: ... Backed up file: ...").
    virtual void operationMessage(const QString& line) = 0;
    // A newly backed-up file of a TAV account (its thumbnails).
    virtual void backedUpFile(const QString& path) = 0;
    // Both engines' processes are to stop (the TAV storage quota is full).
    virtual void stopEngines() = 0;
    // The end of a run under maintenance.
    virtual void cleanUpSection() = 0;
    // ---- What the end of the run counts (RunEnding) ----
    // Files dealt so far; read from the writer's thread.
    virtual void totalFileCountChanged(qint64 count) = 0;
    // The walk is over (main thread): the files left out and whether exclusions applied.
    virtual void listWritten(const QStringList& skippedFiles, bool fileExcluded) = 0;
  };

  // The run records its transfers and tells the daemon through the account's local backup
  // database (notifyDaemonWithOpCode, insertRecord).
  using Database = session::LocalDatabase;

  struct Account : RunAccount {
    bool tunnel = false;
    bool multipleMac = false;
    QString multipleMacFolder;
    bool checksQuota = false;  // classic, first brand, not a business account
    double freeQuotaMB = 0;
    // The account's used quota when the run starts (MB); the run adds what it sends, and its end
    // stores the sum as the account's used quota.
    double usedQuotaMB = 0;
    std::array<QString, 2> bandwidthArguments;
    QVariantMap exclusions;  // the account's dictionary of the user defaults
    bool excludeHiddenFiles = true;
    // What a cancelled or expired account loses: its schedules and its logged-in line.
    QString schedulesArchive;
    QString loggedInUsersList;
  };

  // What a Backup Now says when the exclusions leave out every selected file.
  static constexpr const char* kAllExcludedTitle = "Nothing to back up";
  static constexpr const char* kAllExcludedText =
      "The selected files and folders are all excluded from backup, so nothing was sent. The exclusions are set "
      "in Preferences, under Exclude (folders such as /tmp are excluded by default, and hidden files when "
      "\"Exclude hidden files and folders\" is ticked).";
  static constexpr const char* kAllExcludedLine = "No file was backed up: the selected files are all excluded.";

  InteractiveBackupRun(Controller& controller, Database& database, VudizuvProcessLibController* engineController);
  ~InteractiveBackupRun() override;

  // A new run: files, account and settings; clears the queue.
  void prepare(const run::RunPaths& paths, const Account& account);

  // Starts the list writer's thread on the backup set or the dropped items.
  void writeBackupsetObjectsToFile(const QStringList& paths);
  // Waits for the list writer's thread (it ends on its own; a stop flag of the controller ends
  // it early). On the main thread the event loop runs meanwhile, so the writer's calls to the
  // main thread are served.
  void waitForListWriter();
  bool isBackupRunning() override { return backupRunning_; }
  void setBackupRunning(bool running) override { backupRunning_ = running; }
  const run::ChunkListWriter::Result& listResult() const { return listResult_; }

  // The engine entry points, on the main thread.
  void fireBackupProcessForEnginge1WithFile(const QString& chunk);
  void fireBackupProcessForEnginge2WithFile(const QString& chunk);
  void TAVfireBackupProcessForEngine(int engine, const QString& chunk);
  void processLoadSharingForEngine(int engine) override;
  void TAVProcessLoadsharing(int engine);

  run::EnginePair& engines() override { return engines_; }
  // The run's progress records and error classification.
  run::RunProgress& progress() override;
  run::EngineErrors& errors() override;
  // RunEnding::Transfer: the engine's error file is read (as engineEnded does).
  void parseErrorFileforEngine(int engine) override;
  void stopElapsedClock() override { elapsedClock_.stop(); }
  // The progress window's elapsed time ticks.
  bool isElapsedClockActive() const { return elapsedClock_.isActive(); }

  // The engines' call-backs, handed on by the program's runner controller. Finished backup files
  // go to the Database (insertRecord, not flushed); engineEnded classifies the engine's error file.
  void updateProgress(const QString& text, VudizuvProcessLib* runner);
  void getError(const QString& text, VudizuvProcessLib* runner);
  void engineEnded(VudizuvProcessLib* runner);
  run::QuotaDryRun* quota() { return quota_.get(); }

  // run::ChunkListWriter::Host
  bool isCancelled() override { return controller_.isCancelled(); }
  bool isQuotaExceeded() override { return controller_.isQuotaExceeded(); }
  bool retriesExhausted() override { return controller_.retriesExhausted(); }
  void startEngine(int engine, const QString& chunkPath) override;
  void stoppedByCancel(int where) override;
  void stoppedByQuota() override;
  void finishedWithoutChunk() override;
  void enumerationDone() override { filesEnumerationDone_ = true; }
  void totalFileCountChanged(qint64 count) override { controller_.totalFileCountChanged(count); }
  void chunkWriteFailed(const QString& chunkPath, const QString& error, qint64 unlistedFiles) override;
  void trace(const QString& line) override { controller_.trace(line); }

  // run::EnginePair::Host
  void checkQuotaBeforeStart(int engine) override;
  void startClockIfStopped() override;
  void sourceListMissing(int engine) override { controller_.clearTheBackupStatusDueToErrors(engine); }

  bool filesEnumerationDone() const override { return filesEnumerationDone_; }
  void setFilesEnumerationDone() override { filesEnumerationDone_ = true; }
  bool filesEnumerationComplete() const override { return filesEnumerationComplete_; }

 private:
  class Reports;
  void runListWriter(const QStringList& paths);
  void writeSessionStart(const QStringList& paths);

  // The run's 1 s clock: the progress window's elapsed time, while an engine runs.
  void elapsedTick();

  Controller& controller_;
  Database& database_;
  run::EnginePair engines_;
  platform::ClockTimer elapsedClock_;
  std::unique_ptr<run::QuotaDryRun> quota_;
  run::ExclusionRules rules_;
  Account account_;
  std::unique_ptr<Reports> reports_;
  run::ListWriterThread writer_;
  run::ChunkListWriter::Result listResult_;
  std::atomic<bool> backupRunning_{false};
  std::atomic<bool> filesEnumerationDone_{false};
  std::atomic<bool> filesEnumerationComplete_{false};
};

}  // namespace runs
