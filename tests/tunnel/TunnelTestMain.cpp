// The main application's tunnel is tested with its controller, which needs a widget application;
// the controller's notifications go to a session bus of the program's own.
#include "PrivateBus.h"

#include <QApplication>

QCoreApplication* vzCreateTestApplication(int& argc, char** argv) {
  vztest::PrivateBus::ofProcess("DBUS_SESSION_BUS_ADDRESS");
  return new QApplication(argc, argv);
}
