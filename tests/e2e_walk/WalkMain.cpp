// The walk-through runs the main application in the test's process, as the end-to-end test of
// the main application does, but on a desktop of its own: an X server with a window manager,
// made before the application object connects to it. Its own session bus comes first too.
#include "PrivateBus.h"
#include "VirtualDesktop.h"
#include "app/window/ZedividivoRidApplication.h"

#include <gtest/gtest.h>

vztest::VirtualDesktop* gWalkDesktop = nullptr;

QCoreApplication* vzCreateTestApplication(int& argc, char** argv) {
  static vztest::PrivateBus bus("DBUS_SESSION_BUS_ADDRESS");
  // Listing the tests needs no desktop.
  if (!GTEST_FLAG_GET(list_tests)) {
    static vztest::VirtualDesktop desktop;
    gWalkDesktop = &desktop;
    // Without a desktop the test fails on its error; the application still needs a platform.
    if (!desktop.error().isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  return new ZedividivoRidApplication(argc, argv);
}
