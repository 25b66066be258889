#pragma once
// The search window and Sync as the interactive runs see them: the ends of a backup and of a
// restore reach them through RunEnding::Search, and the restore run and the version history open
// and close the search window through SearchPanel. A restore started from the search window ends
// with the window in front of the main window again; the runs' Cancel while a Sync runs cancels
// the Sync. Until connect() both do nothing.
//
// The search engine's own end is the remote search's (RemoteSearch): the runs' pair never runs a
// search engine, so the engine-end members of RunEnding::Search have nothing to do here.
//
// Main thread only.
#include "app/runs/InteractiveRestoreRun.h"
#include "app/runs/RunEnding.h"

#include <QPointer>

class SearchController;
class SyncOperation;
namespace session {
class Session;
}

namespace runs {

class RunEndingSearch : public RunEnding::Search, public SearchPanel {
 public:
  explicit RunEndingSearch(session::Session& session) : session_(session) {}

  // The search window and Sync, once they exist (either may be null).
  void connect(SearchController* window, SyncOperation* sync);

  // ---- RunEnding::Search ----
  void removePrivateKeyFile() override {}
  void parseSearchErrors() override {}
  bool transferError() override { return false; }
  void clearTransferError() override {}
  void performSearch() override {}
  void stopSearchEngine() override {}
  void searchDidFinish() override {}
  void searchTheTAVFile() override {}
  void searchTheFile() override {}
  void showSearchPanel() override;
  bool isSyncRunning() override;
  void cancelSyncOperation() override;

  // ---- SearchPanel ----
  void orderFrontSearchPanelForWindow(QWidget* window, const QString& searchString) override;
  void orderOutPrefsPanel() override;

 private:
  session::Session& session_;
  QPointer<SearchController> window_;
  QPointer<SyncOperation> sync_;
};

}  // namespace runs
