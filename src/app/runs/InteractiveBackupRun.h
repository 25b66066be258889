#pragma once
// The main application's interactive backup run on the shared run (run::BackupRun): its session
// lines, its quota check before each classic start, the key file of a private-key account, the
// ends of the walk with their notices and the hand-off code to the daemon. What belongs to the
// main window (the progress window, the run flags, the end-of-run logs, the run's end) is asked of
// a Controller; the local backup database is reached through a Database. Both are interfaces so
// the run can be driven by tests.
//
// Threads: writeBackupsetObjectsToFile() starts the list writer on its own thread and returns. The
// writer asks the Controller's questions (isCancelled, isQuotaExceeded, ...) from that thread, so
// their answers must be safe to read there; everything it asks the Controller to do, and every
// engine start, is performed on the main thread while the writer waits.
#include "app/runs/RunAccount.h"
#include "app/runs/RunEnding.h"
#include "app/session/LocalDatabaseService.h"
#include "common/run/BackupRun.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <memory>

class QTimer;

namespace runs {

class InteractiveBackupRun : private run::BackupRun::Program, public RunEnding::Transfer {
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
    virtual void writeQuotaExceededDetailsToLogSendNotification() = 0;
    virtual void logoutStr() = 0;
    // Both retry counts to 0 and both retry flags off.
    virtual void resetRetries() = 0;
    // The session log and the run's session file, each line written at once.
    virtual void sessionLine(const QString& line) = 0;
    // A restart found no source list: the run ends with an error.
    virtual void clearTheBackupStatusDueToErrors(int engine) = 0;
    // The interactive trace; a program may send it elsewhere.
    virtual void trace(const QString& line);
    // ---- What the engines' output, error texts and ends lead to (main thread) ----
    // The progress window's figures after each read of an engine's output.
    virtual void showProgress(const run::RunProgress::Display& display) = 0;
    // At each tick of the run's clock: the window follows a pause or resume made anywhere (the
    // account's shared pause file: this window's Pause, the status menu's, the daemon's). True
    // while the run is paused; its elapsed time then stands still.
    virtual bool followPause() = 0;
    // A line of the run's online session record ("Success: ... Backed up file: ...").
    virtual void operationMessage(const QString& line) = 0;
    // A newly backed-up file of a TAV account (its thumbnails).
    virtual void backedUpFile(const QString& path) = 0;
    // The end of a run under maintenance.
    virtual void cleanUpSection() = 0;
    // An engine of the run has ended: the run's end takes it from here.
    virtual void engineEnded(int engine) = 0;
    // ---- What the end of the run counts (RunEnding) ----
    // Files dealt so far; read from the writer's thread.
    virtual void totalFileCountChanged(qint64 count) = 0;
    // The walk is over (main thread): the files left out and whether exclusions applied.
    virtual void listWritten(const QStringList& skippedFiles, bool fileExcluded) = 0;
    // The walk is over and no engine's tool was started (main thread): no engine end will come,
    // so the run's end is to be taken from here.
    virtual void listEndedWithoutEngine() = 0;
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

  // The engines' call-backs come to the run itself; a test may give `engineController` to see
  // them first (it hands them on to the run's updateProgress, getError and engineEnded).
  InteractiveBackupRun(Controller& controller, Database& database,
                       VudizuvProcessLibController* engineController = nullptr);
  ~InteractiveBackupRun() override;

  // A new run: files, account and settings; clears the queue.
  void prepare(const run::RunPaths& paths, const Account& account);

  // Starts the list writer's thread on the backup set or the dropped items.
  void writeBackupsetObjectsToFile(const QStringList& paths) { run_.writeBackupsetObjectsToFile(paths); }
  // Waits for the list writer's thread (it ends on its own; a stop flag of the controller ends
  // it early). On the main thread the event loop runs meanwhile, so the writer's calls to the
  // main thread are served.
  void waitForListWriter() { run_.waitForListWriter(); }
  bool isBackupRunning() override { return run_.isBackupRunning(); }
  void setBackupRunning(bool running) override { run_.setBackupRunning(running); }
  bool isListWriterRunning() const override { return run_.isListWriterRunning(); }
  const run::ChunkListWriter::Result& listResult() const { return run_.listResult(); }

  void processLoadSharingForEngine(int engine) override { run_.restartEngine(engine); }

  run::EnginePair& engines() override { return run_.engines(); }
  // The run's progress records and error classification.
  run::RunProgress& progress() override { return run_.progress(); }
  run::EngineErrors& errors() override { return run_.errors(); }
  // A backup writes into no staging folder: no file waits to be placed, and none is told here.
  QList<RunEnding::RestoredFile> takeRestoredFiles() override { return {}; }
  void writeRestoredFile(const RunEnding::RestoredFile&) override {}
  void stopElapsedClock() override { run_.stopClock(); }
  // The progress window's elapsed time ticks.
  bool isElapsedClockActive() const { return run_.isClockRunning(); }

  // The engines' call-backs. Finished backup files go to the Database (insertRecord, not
  // flushed); engineEnded classifies the engine's error file.
  void updateProgress(const QString& text, VudizuvProcessLib* runner) { run_.updateProgress(text, runner); }
  void getError(const QString& text, VudizuvProcessLib* runner) { run_.getError(text, runner); }
  void engineEnded(VudizuvProcessLib* runner);
  run::QuotaDryRun* quota() { return run_.quota(); }

  bool filesEnumerationDone() const override { return run_.filesEnumerationDone(); }
  void setFilesEnumerationDone() override { run_.setFilesEnumerationDone(); }
  bool filesEnumerationComplete() const override { return run_.filesEnumerationComplete(); }

 private:
  // run::BackupRun::Program
  bool isCancelled() override { return controller_.isCancelled(); }
  bool isQuotaExceeded() override { return controller_.isQuotaExceeded(); }
  bool retriesExhausted() override { return controller_.retriesExhausted(); }
  void trace(const QString& line) override { controller_.trace(line); }
  void listStarting(const QStringList& paths) override;
  void listEnded() override;
  void stoppedByCancel(int where) override;
  void stoppedByQuota() override;
  void totalFileCountChanged(qint64 count) override { controller_.totalFileCountChanged(count); }
  void chunkWriteFailed(const QString& line) override { controller_.sessionLine(line); }
  bool startRefused(int engine) override;
  void sourceListMissing(int engine) override { controller_.clearTheBackupStatusDueToErrors(engine); }
  void sessionLine(const QString& line) override { controller_.sessionLine(line); }
  void operationMessage(const QString& line) override { controller_.operationMessage(line); }
  void insertRecord(const QVariantMap& record, int engine) override;
  void backedUpFile(const QString& path) override { controller_.backedUpFile(path); }
  void outputRead(bool parsed) override;
  void clockTicked() override;
  // Error texts end nothing here by themselves: the run's end reads their flags.
  void errorRead() override {}
  // The run's end, and what it shows or asks, come after the latest figures are drawn.
  void engineEnded(int engine) override {
    drawPendingProgress();
    controller_.engineEnded(engine);
  }
  void closeBackupProgressWindow() override {
    drawPendingProgress();
    controller_.closeBackupProgressWindow();
  }
  void cleanUpSection() override {
    drawPendingProgress();
    controller_.cleanUpSection();
  }
  void accountEnded() override;
  // Only a scheduled run looks the servers up again after a network error.
  void lookUpServers(bool) override {}
  // A closed account's message is already in the session file and its schedules are gone; the
  // run then ends as any other and its end report tells how far it came.
  void accountClosed(const QString&) override {}

  // The progress window's figures are drawn at most once per kProgressDrawInterval while the tools
  // write (main thread).
  static constexpr std::chrono::milliseconds kProgressDrawInterval{100};
  void drawProgress();
  // Draws the figures that arrived since the last drawing, if any.
  void drawPendingProgress();

  Controller& controller_;
  Database& database_;
  Account account_;
  run::BackupRun run_;
  std::unique_ptr<QTimer> progressDraw_;  // running for an interval after each drawing
  bool progressPending_ = false;          // figures changed since the last drawing
};

}  // namespace runs
