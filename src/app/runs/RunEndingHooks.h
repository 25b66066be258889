#pragma once
// An InteractiveBackupRun::Controller whose end-of-run hooks are a RunEnding's: the list writer's
// cancel test, the closing of the progress window, the count and log-out lines, the quota
// notice, the end after errors and the clean-up. A program's run controller derives from it and
// adds what is its own (the window's figures, the session record, the quota test); the ending is
// set once the run and its ending exist (the ending works on the run).
#include "app/runs/InteractiveBackupRun.h"
#include "app/runs/RunEnding.h"
#include "common/run/EnginePair.h"

#include <atomic>

namespace runs {

class RunEndingHooks : public InteractiveBackupRun::Controller {
 public:
  void setEnding(RunEnding* ending) { ending_ = ending; }
  RunEnding* ending() const { return ending_; }

  // Read from the list writer's thread.
  bool isCancelled() override { return ending_ && ending_.load()->isCancelled(); }
  bool retriesExhausted() override { return ending_ && ending_.load()->finish().retriesExhausted(); }

  void closeBackupProgressWindow() override {
    if (ending_) ending_.load()->closeBackupProgressWindow();
  }
  void logFileTransferCounts() override {
    if (ending_) ending_.load()->logFileTransferCounts();
  }
  void writeQuotaExceededDetailsToLogSendNotification() override {
    if (ending_) ending_.load()->writeQuotaExceededDetailsToLogSendNotification();
  }
  void logoutStr() override {
    if (ending_) ending_.load()->logoutStr();
  }
  void resetRetries() override {
    if (ending_) ending_.load()->finish().resetRetries();
  }
  void sessionLine(const QString& line) override {
    if (ending_) ending_.load()->sessionLine(line);
  }
  void clearTheBackupStatusDueToErrors(int engine) override {
    if (ending_) ending_.load()->clearTheBackupStatusDueToErrors(engine);
  }
  void cleanUpSection() override {
    if (ending_) ending_.load()->cleanUpSection();
  }
  void totalFileCountChanged(qint64 count) override {
    if (ending_) ending_.load()->setTotalFileCount(count);
  }
  void listWritten(const QStringList& skippedFiles, bool fileExcluded) override {
    if (!ending_) return;
    ending_.load()->setListResult(skippedFiles, fileExcluded);
    // An engine that ended just before the list was marked done is looked at again.
    ending_.load()->finish().listWriterFinished();
  }
  void listEndedWithoutEngine() override {
    if (ending_) ending_.load()->finish().listEndedWithoutEngine(1);
  }
  void engineEnded(int engine) override {
    if (ending_) ending_.load()->processFinishedOfEngine(engine);
  }
  // Both engines' processes stop (the restore's records and errors ask it).
  void stopEngines() {
    if (!ending_) return;
    ending_.load()->stopEngine(1, true);
    ending_.load()->stopEngine(2, true);
  }

 private:
  std::atomic<RunEnding*> ending_{nullptr};
};

}  // namespace runs
