#pragma once
// The local backup database's neighbours in the running program: the main window controller's
// session, files and parts. The remote tree, the search window, the quota view and the session
// records keep their defaults until their parts provide them.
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
  // The search window (app/remote/SearchController.h).
  ldb::SearchFeed* searchFeed() override;
};
