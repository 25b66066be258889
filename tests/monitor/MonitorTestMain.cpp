// The monitor's tests build menus and windows: they need a QApplication. They run on a session bus
// of their own, so no other test program's notifications reach them or theirs another program.
#include "PrivateBus.h"

#include <QApplication>

QCoreApplication* vzCreateTestApplication(int& argc, char** argv) {
  vztest::PrivateBus::ofProcess("DBUS_SESSION_BUS_ADDRESS");
  return new QApplication(argc, argv);
}
