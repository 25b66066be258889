#pragma once
// What the end of an interactive run asks of the main window (RunEnding::Neighbours) and the
// common sheet end's actions (RunSheets::Actions), answered from the program's runs, the
// session and the main window: the progress panel, Backup Now again, the quota test, the log-out flags, the
// quota and upgrade sheets, the deletion question and the restore's Reveal button.
//
// Main thread only.
#include "app/runs/RunEnding.h"
#include "app/runs/RunSheets.h"

namespace session {
class RunsWindow;
class Session;
}  // namespace session

namespace runs {

class InteractiveRuns;

class InteractiveRunNeighbours : public RunEnding::Neighbours, public RunSheets::Actions {
 public:
  InteractiveRunNeighbours(InteractiveRuns& runs, session::Session& session, session::RunsWindow& window)
      : runs_(runs), session_(session), window_(window) {}

  // ---- RunEnding::Neighbours ----
  void sheetDidEnd(int returnCode, const QString& context) override;
  QObject* sheetWindow() override;
  void executeBackup() override;
  bool isQuotaExceeded() override;
  void hideProgressWindow() override;
  void showProgress(const run::RunProgress::Display& display) override;
  void showCancelTaken(bool restore) override;
  void stopBandwidthThrottleTimer() override;
  void endPauseOfRun() override;
  bool isBandwidthSliderShown() override;
  bool isDisconnect() override;
  bool takeUpdateLdbOnDisconnect() override;
  void setMainWindowLaunched(bool launched) override;
  void endDrag() override;
  void snapshotItemChanged() override;
  void reloadSessionLogs() override;
  void showSessionLog() override;
  // The run's thumbnail controller makes and uploads the images' thumbnails.
  void generateAndBackupThumbnails() override;

  // ---- RunSheets::Actions ----
  void forgetDroppedItems() override;
  void upgradeAccount() override;
  void terminate() override;
  void deleteSelectedRemoteItem() override;
  void deletionDeclined() override;
  bool isMainWindowLaunched() override;
  void displayQuotaExceedOnLogin() override;

 private:
  InteractiveRuns& runs_;
  session::Session& session_;
  session::RunsWindow& window_;
};

}  // namespace runs
