/*
 * Passes the runs' calls on to the search window and Sync through QPointers, so a call turns into
 * a no-op while its target has not been connected or has already been destroyed.
 */
#include "app/runs/RunEndingSearch.h"

#include "app/remote/search/SearchController.h"
#include "app/remote/sync/SyncOperation.h"
#include "app/session/Session.h"
#include "app/views/MainWindow.h"

namespace runs {

void RunEndingSearch::connect(SearchController* window, SyncOperation* sync) {
  window_ = window;
  sync_ = sync;
}

void RunEndingSearch::showSearchPanel() { orderFrontSearchPanelForWindow(session_.mainWindow(), QString()); }

bool RunEndingSearch::isSyncRunning() { return sync_ && sync_->isSyncRunning(); }

void RunEndingSearch::cancelSyncOperation() {
  // isSyncRunning() also tests sync_ for null, so the call needs no check of its own.
  if (isSyncRunning()) sync_->cancelSyncOperation();
}

void RunEndingSearch::orderFrontSearchPanelForWindow(QWidget* window, const QString& searchString) {
  if (window_) window_->orderFrontSearchPanelForWindow(window, searchString);
}

void RunEndingSearch::orderOutPrefsPanel() {
  if (window_) window_->orderOutPrefsPanel();
}

}  // namespace runs
