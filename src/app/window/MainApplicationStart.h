#pragma once
// The main application's start and end around its event loop: the program's set-up (string
// table, delegate, session services, controller, remote side) and, when the object goes, the
// clean-up after the loop. `main` and the end-to-end tests start the program through it alike.
#include "app/window/ZedividivoRidDelegate.h"

#include <memory>

class ZedividivoRidController;
namespace platform {
class DistributedNotificationObserver;
}

class MainApplicationStart {
 public:
  // Needs the application object. Null when the program cannot start (no string table).
  static std::unique_ptr<MainApplicationStart> start();
  ~MainApplicationStart();
  MainApplicationStart(const MainApplicationStart&) = delete;
  MainApplicationStart& operator=(const MainApplicationStart&) = delete;

  ZedividivoRidController* controller() const { return controller_; }

 private:
  MainApplicationStart() = default;

  ZedividivoRidDelegate delegate_;
  std::unique_ptr<platform::DistributedNotificationObserver> scrollBarVariantObserver_;
  ZedividivoRidController* controller_ = nullptr;
};
