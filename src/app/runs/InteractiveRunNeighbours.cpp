/*
 * Passes what a run's end and its sheets ask for on to the runs, the session or the runs window.
 * It keeps only references to these three and no state of its own, so each answer is read at the
 * moment of the call. A sheet's answer makes a round trip: it leaves through sheetDidEnd and comes
 * back as one of the actions in the second half.
 */
#include "app/runs/InteractiveRunNeighbours.h"

#include "app/runs/InteractiveRuns.h"
#include "app/runs/ThrottleControlsView.h"
#include "app/session/RunsWindow.h"
#include "app/session/Session.h"
#include "app/views/MainWindow.h"

#include <QSlider>

namespace runs {

// ---- RunEnding::Neighbours ----------------------------------------------------------------------

void InteractiveRunNeighbours::generateAndBackupThumbnails() {
  // InteractiveRuns releases the controller once its work has finished, so there may be none; then
  // nothing happens.
  if (ThumbnailController* thumbnails = runs_.thumbnailController()) thumbnails->generateAndBackupThumbnails();
}

void InteractiveRunNeighbours::sheetDidEnd(int returnCode, const QString& context) {
  RunSheets::sheetDidEnd(context, returnCode, *this);
}

QObject* InteractiveRunNeighbours::sheetWindow() { return session_.mainWindow(); }

// This may not start at once: while a run is still ending, InteractiveRuns keeps the start and
// polls until it can go.
void InteractiveRunNeighbours::executeBackup() { runs_.executeBackup(false); }

bool InteractiveRunNeighbours::isQuotaExceeded() { return runs_.isQuotaExceeded(); }

// Also stops the throttle timer. The panel stays open while another start waits, because it then
// shows that start's note.
void InteractiveRunNeighbours::hideProgressWindow() { runs_.hideProgressPanel(); }

void InteractiveRunNeighbours::showProgress(const run::RunProgress::Display& display) { runs_.showProgress(display); }
void InteractiveRunNeighbours::showCancelTaken(bool restore) { runs_.showCancelTaken(restore); }

void InteractiveRunNeighbours::stopBandwidthThrottleTimer() { runs_.stopBandwidthThrottleTimer(); }
void InteractiveRunNeighbours::endPauseOfRun() { runs_.endPauseOfRun(); }

bool InteractiveRunNeighbours::isBandwidthSliderShown() {
  // Asking for the controls builds the progress window on first use; without a main window there
  // are none, and the answer is false. A slider inside a hidden panel also counts as not shown.
  ThrottleControlsView* controls = runs_.throttleControls();
  return controls && controls->slider()->isVisible();
}

bool InteractiveRunNeighbours::isDisconnect() { return session_.isDisconnect(); }

bool InteractiveRunNeighbours::takeUpdateLdbOnDisconnect() { return window_.takeUpdateLdbOnDisconnect(); }

void InteractiveRunNeighbours::setMainWindowLaunched(bool launched) { session_.setMainWindowLaunched(launched); }

void InteractiveRunNeighbours::endDrag() {
  runs_.backupNow().forgetDroppedItems();
  window_.endDrag();
}

void InteractiveRunNeighbours::snapshotItemChanged() { window_.snapshotItemChanged(); }

void InteractiveRunNeighbours::reloadSessionLogs() { session_.reloadSessionLogs(); }

void InteractiveRunNeighbours::showSessionLog() { session_.showSessionLog(); }

// ---- RunSheets::Actions -------------------------------------------------------------------------

void InteractiveRunNeighbours::forgetDroppedItems() { runs_.backupNow().forgetDroppedItems(); }
void InteractiveRunNeighbours::upgradeAccount() { runs_.backupNow().upgradeAccount(); }
void InteractiveRunNeighbours::terminate() { window_.terminate(); }
void InteractiveRunNeighbours::deleteSelectedRemoteItem() {
  // Both answers to the deletion question go to the same handler: true here, false from
  // deletionDeclined.
  session_.services().remoteCommands->deleteSheetDidEnd(true);
}
void InteractiveRunNeighbours::deletionDeclined() { session_.services().remoteCommands->deleteSheetDidEnd(false); }
bool InteractiveRunNeighbours::isMainWindowLaunched() { return session_.isMainWindowLaunched(); }
void InteractiveRunNeighbours::displayQuotaExceedOnLogin() { session_.services().remote->displayQuotaExceedOnLogin(); }

}  // namespace runs
