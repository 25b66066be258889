#include "app/window/ZedividivoRidApplication.h"

#include "app/window/ZedividivoRidController.h"
#include "widgets/WindowPlacement.h"

ZedividivoRidApplication::ZedividivoRidApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // The program ends through terminate (or a quit request), never because a window closed.
  setQuitOnLastWindowClosed(false);
  // Every window of the program settles on screen, title bar included.
  installEventFilter(new widgets::WindowPlacement(this));
}

void ZedividivoRidApplication::terminate() {
  if (ZedividivoRidController* controller = ZedividivoRidController::sharedController())
    controller->terminate();
  else
    exit(ZedividivoRidController::kExitQuit);
}

void ZedividivoRidApplication::handleManageSchedulesCommand() {
  if (ZedividivoRidController* controller = ZedividivoRidController::sharedController())
    controller->services().schedules->manageSchedules();
}
