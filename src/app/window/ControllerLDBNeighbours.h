#pragma once
// The local backup database's neighbours in the running program: the main window controller's
// session, files and parts, the remote tree (once the remote side is installed), the search
// window, the quota view and the session records of deletions.
#include "app/database/LDBNeighbours.h"

class ControllerLDBNeighbours : public ldb::Neighbours {
 public:
  const SessionAccount& account() const override;
  QString pathForApplicationFile(int id) const override;
  bool isMultiplePCEnabled() const override;
  QString multiplePCFolderName() const override;
  QStringList backupSetPaths() const override;
  bool isDefaultKeySet() const override;
  void clearMainWindowLaunched() override;
  void loadQuotaDetails() override;
  void showQuota(const ldb::QuotaDisplay& display) override;
  void calculateQuota() override;
  // The remote tree (app/remote/RemoteFileTree.h); without one there is nothing to change.
  bool hasSelectedRemoteItem() override;
  void recordSelectedItemForDeletion(const QString& path) override;
  void removeNodesFromTree(const QString& path) override;
  void addNodeChildrenToDeleteList() override;
  void clearAllSelectedNodes() override;
  void reloadRemoteTree() override;
  bool remoteTreeHasItems() override;
  // The search window (app/remote/SearchController.h).
  ldb::SearchFeed* searchFeed() override;
  // The session record of a deletion, sent for the signed-in account (with a private key's file).
  void sessionLogsUploadWithOperationsDetails(const QVariantMap& details) override;
};
