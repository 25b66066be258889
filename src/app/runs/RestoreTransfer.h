#pragma once
// A restore run as the end of a run sees it (RunEnding::Transfer): the restore's engine pair,
// its own progress records and error classification, and the restore run's flags. The engines'
// call-backs of the restore reach updateProgress, getError and the ending through
// InteractiveRestore, their controller; what the records and errors ask of the main window goes to the run's end hooks
// (the same RunEndingHooks the backup uses).
//
// Main thread only.
#include "app/runs/InteractiveRestoreRun.h"
#include "app/runs/RunEnding.h"
#include "common/run/EngineErrors.h"
#include "common/run/RunProgress.h"
#include "platform/ClockTimer.h"

namespace runs {

class RunEndingHooks;

class RestoreTransfer : public RunEnding::Transfer,
                        private run::RunProgress::Host,
                        private run::EngineErrors::Host {
 public:
  RestoreTransfer(InteractiveRestoreRun& run, RunEndingHooks& hooks);

  // A new restore: the records, the clock and the error settings of the account. The progress
  // window's elapsed time then ticks once a second while a restore engine runs, until the run
  // ends.
  void startRun(const InteractiveRestoreRun::Account& account);

  // The restore engines' call-backs.
  void updateProgress(const QString& text, VudizuvProcessLib* runner);
  void getError(const QString& text, VudizuvProcessLib* runner);

  // ---- RunEnding::Transfer ----
  run::EnginePair& engines() override { return run_.engines(); }
  run::RunProgress& progress() override { return progress_; }
  run::EngineErrors& errors() override { return errors_; }
  bool isBackupRunning() override { return run_.isRestoreRunning(); }
  void setBackupRunning(bool running) override { run_.setRestoreRunning(running); }
  bool filesEnumerationDone() const override { return run_.filesEnumerationDone(); }
  // A cancel: the list writer stops at its next file as well.
  void setFilesEnumerationDone() override;
  bool filesEnumerationComplete() const override { return run_.filesEnumerationComplete(); }
  void parseErrorFileforEngine(int engine) override;
  void processLoadSharingForEngine(int engine) override { run_.engines().restart(engine); }
  void stopElapsedClock() override { elapsedClock_.stop(); }
  bool isElapsedClockActive() const { return elapsedClock_.isActive(); }

 private:
  // run::RunProgress::Host
  VudizuvProcessLib& runner(int engine) override { return run_.engines().engine(engine); }
  bool isEngineRunning(int engine) override { return run_.engines().engine(engine).isRunning(); }
  double secondsSinceStart() override;
  void sessionLine(const QString& line) override;
  // The restored files' lines and the failed files' "Error:" lines go to the run's online record.
  void operationMessage(const QString& line) override;
  // Neither is asked of a restore: its files are no backed-up files.
  void insertRecord(const QVariantMap&, int) override {}
  void backedUpFile(const QString&) override {}
  // run::EngineErrors::Host
  void trace(const QString& line, bool flush) override;
  void sessionFileLine(const QString& line) override { sessionLine(line); }
  void closeBackupProgressWindow() override;
  void stopEngines() override;
  void cleanUpSection() override;
  void accountEnded() override;
  // A closed account's message is already in the session file and its schedules are gone.
  void accountClosed(const QString&) override {}
  // Only a scheduled run looks the servers up again after a network error.
  void lookUpServers(bool) override {}

  void elapsedTick();

  InteractiveRestoreRun& run_;
  RunEndingHooks& hooks_;
  run::RunProgress progress_{*this};
  run::EngineErrors errors_;
  qint64 startedMs_ = -1;
  platform::ClockTimer elapsedClock_;
};

}  // namespace runs
