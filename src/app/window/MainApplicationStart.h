#pragma once
// The main application's start and end around its event loop: the program's set-up (string
// table, delegate, session services, controller, remote side) and, when the object goes, the
// clean-up after the loop. `main` and the end-to-end tests start the program through it alike.
#include "app/window/ZedividivoRidDelegate.h"

#include <memory>

class SingleMainApplication;
class ZedividivoRidController;
namespace platform {
class DistributedNotificationObserver;
}

class MainApplicationStart {
 public:
  // Needs the application object. Null when the program does not run: `endStatus` (when given)
  // is then the status to end with, EXIT_FAILURE when it cannot start (no string table, or a lock
  // file it cannot use, which an alert explains first), EXIT_SUCCESS when another main
  // application of this brand and state folder runs and was handed the start.
  static std::unique_ptr<MainApplicationStart> start(int* endStatus = nullptr);
  ~MainApplicationStart();
  MainApplicationStart(const MainApplicationStart&) = delete;
  MainApplicationStart& operator=(const MainApplicationStart&) = delete;

  ZedividivoRidController* controller() const { return controller_; }

 private:
  MainApplicationStart() = default;

  // Declared first, so it goes last: the guard is held until everything else has ended.
  std::unique_ptr<SingleMainApplication> single_;
  ZedividivoRidDelegate delegate_;
  std::unique_ptr<platform::DistributedNotificationObserver> scrollBarVariantObserver_;
  ZedividivoRidController* controller_ = nullptr;
  // Tells of restores a kill cut short once the first window is up.
  class AfterFirstWindow;
  std::unique_ptr<AfterFirstWindow> cutShortNotice_;
};
