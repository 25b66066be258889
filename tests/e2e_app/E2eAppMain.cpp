// The end-to-end test hosts the main application in its own process, with the program's own
// application object, on a session bus of its own: the daemon it starts as a child owns its bus
// name there, away from any other test's programs. The bus must be in place before the first
// use of the session bus, so it comes with the application object.
#include "PrivateBus.h"
#include "app/window/ZedividivoRidApplication.h"

QCoreApplication* vzCreateTestApplication(int& argc, char** argv) {
  static vztest::PrivateBus bus("DBUS_SESSION_BUS_ADDRESS");
  return new ZedividivoRidApplication(argc, argv);
}
