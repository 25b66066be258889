#include "app/runs/InteractiveRunNeighbours.h"

#include "app/window/DragAndDrop.h"
#include "app/views/MainWindow.h"
#include "app/window/ZedividivoRidController.h"
#include "app/runs/InteractiveRuns.h"
#include "app/runs/ThrottleControlsView.h"

#include <QSlider>

namespace runs {

// ---- RunEnding::Neighbours ----------------------------------------------------------------------

void InteractiveRunNeighbours::generateAndBackupThumbnails() {
  if (ThumbnailController* thumbnails = runs_.thumbnailController()) thumbnails->generateAndBackupThumbnails();
}

void InteractiveRunNeighbours::sheetDidEnd(int returnCode, const QString& context) {
  RunSheets::sheetDidEnd(context, returnCode, *this);
}

QObject* InteractiveRunNeighbours::sheetWindow() { return controller_->mainWindow(); }

void InteractiveRunNeighbours::executeBackup() { runs_.ExecuteBackup(false); }

bool InteractiveRunNeighbours::isQuotaExceeded() { return runs_.isQuotaExceeded(); }

void InteractiveRunNeighbours::hideProgressWindow() { runs_.hideProgressPanel(); }

void InteractiveRunNeighbours::showProgress(const run::RunProgress::Display& display) { runs_.showProgress(display); }

void InteractiveRunNeighbours::stopBandwidthThrottleTimer() { runs_.stopBandwidthThrottleTimer(); }

bool InteractiveRunNeighbours::isBandwidthSliderShown() {
  ThrottleControlsView* controls = runs_.throttleControls();
  return controls && controls->slider()->isVisible();
}

bool InteractiveRunNeighbours::isDisconnect() { return controller_->isDisconnect(); }

bool InteractiveRunNeighbours::takeUpdateLdbOnDisconnect() {
  const bool flag = controller_->updateLdbOnDisconnect();
  controller_->setUpdateLdbOnDisconnect(false);
  return flag;
}

void InteractiveRunNeighbours::setMainWindowLaunched(bool launched) { controller_->setMainWindowLaunched(launched); }

void InteractiveRunNeighbours::endDrag() {
  runs_.backupNow().forgetDroppedItems();
  if (DragAndDrop* drops = controller_->dragAndDrop()) drops->endDrag();
}

void InteractiveRunNeighbours::snapshotItemChanged() { controller_->enablePreferencesSnapshotItemDidChange(); }

void InteractiveRunNeighbours::reloadSessionLogs() { controller_->reloadSessionLogs(); }

// ---- RunSheets::Actions -------------------------------------------------------------------------

void InteractiveRunNeighbours::forgetDroppedItems() { runs_.backupNow().forgetDroppedItems(); }
void InteractiveRunNeighbours::upgradeAccount() { runs_.backupNow().upgradeAccount(); }
void InteractiveRunNeighbours::terminate() { controller_->terminate(); }
void InteractiveRunNeighbours::deleteSelectedRemoteItem() { controller_->services().remoteCommands->deleteSheetDidEnd(true); }
void InteractiveRunNeighbours::deletionDeclined() { controller_->services().remoteCommands->deleteSheetDidEnd(false); }
bool InteractiveRunNeighbours::isMainWindowLaunched() { return controller_->isMainWindowLaunched(); }
void InteractiveRunNeighbours::displayQuotaExceedOnLogin() { controller_->services().remote->displayQuotaExceedOnLogin(); }

}  // namespace runs
