#pragma once
// The main application's run interfaces answered by nothing, for tests that drive a run or its
// end without the main window: every action does nothing and every question gives the answer of
// a quiet session (no sheet window, quota not used up, no log-out, no Sync, no key file). Where a
// question has a neutral answer that keeps a run going, it is given: an empty restore selection
// is refused, snapshot paths stay as they are. Tests that look at a call derive from these and
// override it.
#include "app/runs/InteractiveBackupRun.h"
#include "app/runs/InteractiveRestoreRun.h"
#include "app/runs/RunEnding.h"

namespace vztest {

class QuietRunNeighbours : public runs::RunEnding::Neighbours {
 public:
  void sheetDidEnd(int, const QString&) override {}
  QObject* sheetWindow() override { return nullptr; }
  void executeBackup() override {}
  bool isQuotaExceeded() override { return false; }
  void hideProgressWindow() override {}
  void showProgress(const run::RunProgress::Display&) override {}
  void showCancelTaken(bool) override {}
  void stopBandwidthThrottleTimer() override {}
  void endPauseOfRun() override {}
  bool isBandwidthSliderShown() override { return false; }
  void reloadSessionLogs() override {}
  void showSessionLog() override {}
  void snapshotItemChanged() override {}
  bool isDisconnect() override { return false; }
  bool takeUpdateLdbOnDisconnect() override { return false; }
  void setMainWindowLaunched(bool) override {}
  void endDrag() override {}
  void generateAndBackupThumbnails() override {}
};

class QuietRunSearch : public runs::RunEnding::Search {
 public:
  void removePrivateKeyFile() override {}
  void parseSearchErrors() override {}
  bool transferError() override { return false; }
  void clearTransferError() override {}
  void performSearch() override {}
  void stopSearchEngine() override {}
  void searchDidFinish() override {}
  void searchTheTAVFile() override {}
  void searchTheFile() override {}
  void showSearchPanel() override {}
  bool isSyncRunning() override { return false; }
  void cancelSyncOperation() override {}
};

class QuietSearchPanel : public runs::SearchPanel {
 public:
  void orderFrontSearchPanelForWindow(QWidget*, const QString&) override {}
  void orderOutPrefsPanel() override {}
};

// A backup run's controller with no main window: never cancelled, no quota.
class QuietBackupController : public runs::InteractiveBackupRun::Controller {
 public:
  bool isCancelled() override { return false; }
  bool isQuotaExceeded() override { return false; }
  bool retriesExhausted() override { return false; }
  void closeBackupProgressWindow() override {}
  void logFileTransferCounts() override {}
  void writeQuotaExceededDetailsToLogSendNotification() override {}
  void logoutStr() override {}
  void resetRetries() override {}
  void sessionLine(const QString&) override {}
  void clearTheBackupStatusDueToErrors(int) override {}
  void showProgress(const run::RunProgress::Display&) override {}
  bool followPause() override { return false; }
  void operationMessage(const QString&) override {}
  void backedUpFile(const QString&) override {}
  void cleanUpSection() override {}
  void engineEnded(int) override {}
  void totalFileCountChanged(qint64) override {}
  void listWritten(const QStringList&, bool) override {}
  void listEndedWithoutEngine() override {}
};

// A restore run's controller with no main window and no remote tree.
class QuietRestoreController : public runs::InteractiveRestoreRun::Controller {
 public:
  QWidget* mainWindow() override { return nullptr; }
  void killPreviousDerivudIntRsyncExecutables() override {}
  void cleanupLogFiles() override {}
  void startRSyncOperation() override {}
  bool saveRestoreSet(bool selectionEmpty) override { return !selectionEmpty; }
  QStringList fetchItemsSelectedForRestore() override { return {}; }
  remoterequests::RestorePaths reConstructFilesForSnapshot(const QStringList& paths) override {
    remoterequests::RestorePaths same;
    same.paths = paths;
    return same;
  }
  void prepareProgressWindowForRestore() override {}
  void resetProgressPanelForRestore() override {}
  void showRestoreProgressWindow() override {}
  void showProgress(const run::RunProgress::Display&) override {}
  void closeBackupProgressWindow() override {}
  void launchStunnel() override {}
  void enablePreferencesSnapshotItemChanged() override {}
  void deleteProcessFileList() override {}
  void logFileTransferCounts() override {}
  void logoutStr() override {}
  void resetRetries() override {}
  void setSessionRecordPath(const QString&) override {}
  void appendOperationMessage(const QString&) override {}
  void restoreListWritten() override {}
  void listEndedWithoutEngine() override {}
  QString pvtKeySessionFileForUser() override { return {}; }
  void engineEnded(int) override {}
  void clearTheBackupStatusDueToErrors(int) override {}
  void stopEngines() override {}
  void cleanUpSection() override {}
};

}  // namespace vztest
