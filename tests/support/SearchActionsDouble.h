#pragma once
// The search window's commands for tests that drive the window without the main application:
// every command does nothing and every question answers "no". Tests override what they record or
// answer.
#include "app/remote/search/SearchWindow.h"

namespace vztest {

class SearchActionsDouble : public remotesearch::SearchActions {
 public:
  bool shouldUseLDB() override { return false; }
  void performSearch(const QString&) override {}
  void performSearchFromLDB(const QString&) override {}
  void stopSearch() override {}
  void stopLDBSearch() override {}
  bool isTAVUser() override { return false; }
  bool isTrashSelected() override { return false; }
  void setIsTrashSelected(bool) override {}
  void setShouldSearchSelectedFolder(bool) override {}
  void setIsSearchingToEmptyTrash(bool) override {}
  void setSearchFlag(bool) override {}
  void updateSearchMenu() override {}
  void setMaintenanceFlag(bool) override {}
  void setAccountMaintenanceFlag(bool) override {}
  void updateQuotaDetailsFromLDB() override {}
  void refreshRemoteServer() override {}
  void executeRestorezForSearchedItems(const QStringList&) override {}
  void versionHistory(const QString&, QObject*, bool) override {}
  void executeDeleteForSearchedItems(const QStringList&) override {}
  void setIsEmptyTrashSelected(bool) override {}
  void emptyTrashFromSearch() override {}
  void executeMoveFromTrash(const QStringList&) override {}
  bool isAnyFileMoved() override { return false; }
};

}  // namespace vztest
