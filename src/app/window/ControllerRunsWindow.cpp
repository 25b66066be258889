/*
 * Passes the interactive runs' requests straight to the controller, apart from one flag that is
 * reset as it is read.
 */
#include "app/window/ControllerRunsWindow.h"

#include "app/window/DragAndDrop.h"
#include "app/window/ZedividivoRidController.h"

bool ControllerRunsWindow::didUserLogin() const { return controller_.didUserLogin(); }

void ControllerRunsWindow::killPreviousDerivudIntRsyncExecutables() {
  controller_.killPreviousDerivudIntRsyncExecutables();
}

void ControllerRunsWindow::launchStunnel() { controller_.launchStunnel(); }

bool ControllerRunsWindow::takeUpdateLdbOnDisconnect() {
  // Read before the reset, so a true is handed out once: a second call gives false until the flag
  // is set again.
  const bool flag = controller_.updateLdbOnDisconnect();
  controller_.setUpdateLdbOnDisconnect(false);
  return flag;
}

void ControllerRunsWindow::endDrag() {
  // The controller may have no drag-and-drop part, and then there is no drag to end.
  if (DragAndDrop* drops = controller_.dragAndDrop()) drops->endDrag();
}

void ControllerRunsWindow::snapshotItemChanged() { controller_.enablePreferencesSnapshotItemDidChange(); }

void ControllerRunsWindow::terminate() { controller_.terminate(); }
