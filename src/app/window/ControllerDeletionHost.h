#pragma once
// The deletion's host in the running program: the main window controller's session and files,
// the remote tree's selection, the deletion sheets on the main window, the local backup database
// step, the quota view's size script and the login window, and the search window once it is set.
// Session logs are listed again on the controller; session records go up through the run reports.
#include "app/remote/SearchAndSync.h"
#include "app/remote/deletion/DeletionHost.h"
#include "app/remote/deletion/DeletionSheets.h"

#include <QPointer>

#include <functional>

class RemoteFileTree;
class RemoteService;
class SearchController;
class SyncOperation;
class ZedividivoRidController;

class ControllerDeletionHost : public remote::DeletionHost {
 public:
  ControllerDeletionHost(ZedividivoRidController* controller, RemoteService* remote, RemoteFileTree* tree,
                         DeletionSheets::Actions sheetActions);
  ~ControllerDeletionHost() override;

  SessionAccount& account() override;
  QString pathForApplicationFile(int id) const override;
  bool isJobsInProgress() override;
  bool isSyncRunning() override;
  QStringList syncFolders() override;
  QStringList savedSyncSelection() override;
  void endSync() override;
  void stopTunnel() override;
  bool isDefaultKeySet() override;
  QString pvtKeySessionFile() override;
  QString proxyArgument() override;
  void cleanupLogFiles() override;
  void createApplicationFolders() override;
  QString selectedRemotePath() override;
  QStringList tickedRemotePaths() override;
  bool showsMachineName() override;
  double remoteFolderSizeKB(const QString& path) override;
  void clearCreateChildrenFlag() override;
  QWidget* mainWindow() override;
  void openProgressSheet(const QString& heading, const QString& label) override;
  void setProgressLabel(const QString& label) override;
  void closeProgressSheet() override;
  void openConfirmationSheet(const QString& text) override;
  void closeConfirmationSheet() override;
  void orderOutSearchWindow() override;
  void showSearchWindow(const QString& text) override;
  QString searchFieldText() override;
  void clearSearchedItems() override;
  void deleteFromDatasource() override;
  QByteArray& deletedItems() override;
  void deleteFilesFromLDB(const LDBDeletionContext& context) override;
  void notifyDaemonWithOpCode(const QString& opCode) override;
  void reloadSessionLogs() override;
  void sessionLogsUploadWithOperationsDetails(const QVariantMap& details) override;
  void calculateQuota() override;
  void upgradeAccount() override;

  // The search window the deletions from it go back to.
  void setSearchWindow(SearchController* window);
  // The Sync whose deletions end it.
  void setSync(SyncOperation* sync);

 private:
  LocalBackupDatabase* database() const;

  ZedividivoRidController* controller_;
  QPointer<RemoteService> remote_;
  QPointer<RemoteFileTree> tree_;
  QPointer<SearchController> searchWindow_;
  QPointer<SyncOperation> sync_;
  DeletionSheets sheets_;
  QByteArray spareBuffer_;  // the deleted-items buffer while no local database is installed
};

class RemoteFileCommands;

namespace remotecommands {
// Installs the remote file commands among the controller's services once the remote service and
// tree exist, and connects the main window's Share button; answers them.
RemoteFileCommands* install(ZedividivoRidController* controller, RemoteService* remote, RemoteFileTree* tree);

// The search window's delete, put back and Empty Trash, and Sync's deletion, go to the remote file
// commands, whose host then brings the window back and drops its rows of the items deleted or put
// back, and ends the Sync.
void connectDeletion(RemoteFileCommands* commands, const searchandsync::Installed& installed);
}  // namespace remotecommands
