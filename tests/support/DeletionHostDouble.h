#pragma once
// A deletion host for tests that drive the remote file commands without a main window: every
// call does nothing and answers "none", except the session, its files and the deleted-items
// buffer, which each test supplies. Tests override what they record or answer.
#include "app/remote/deletion/DeletionHost.h"

namespace vztest {

class DeletionHostDouble : public remote::DeletionHost {
 public:
  bool isJobsInProgress() override { return false; }
  bool isSyncRunning() override { return false; }
  QStringList syncFolders() override { return {}; }
  QStringList savedSyncSelection() override { return {}; }
  void endSync() override {}
  void stopTunnel() override {}
  bool isDefaultKeySet() override { return true; }
  QString pvtKeySessionFile() override { return {}; }
  QString proxyArgument() override { return {}; }
  void cleanupLogFiles() override {}
  void createApplicationFolders() override {}
  QString selectedRemotePath() override { return {}; }
  QStringList tickedRemotePaths() override { return {}; }
  bool showsMachineName() override { return false; }
  double remoteFolderSizeKB(const QString&) override { return -1; }
  void clearCreateChildrenFlag() override {}
  QWidget* mainWindow() override { return nullptr; }
  void openProgressSheet(const QString&, const QString&) override {}
  void setProgressLabel(const QString&) override {}
  void closeProgressSheet() override {}
  void openConfirmationSheet(const QString&) override {}
  void closeConfirmationSheet() override {}
  void orderOutSearchWindow() override {}
  void showSearchWindow(const QString&) override {}
  QString searchFieldText() override { return {}; }
  void clearSearchedItems() override {}
  void deleteFromDatasource() override {}
  void deleteFilesFromLDB(const LDBDeletionContext&) override {}
  void notifyDaemonWithOpCode(const QString&) override {}
  void reloadSessionLogs() override {}
  void sessionLogsUploadWithOperationsDetails(const QVariantMap&) override {}
  void calculateQuota() override {}
  void upgradeAccount() override {}
};

}  // namespace vztest
