// The end-to-end tests sign in through the main application's login window: they run with a
// widget application object, as the program does.
//
// The tests' programs talk on both buses (logind on the system bus, notifications and the
// programs' own names on the session bus), and Qt keeps its first connection to each for the
// whole process: the process gets buses of its own before anything can connect, so every test's
// world (ProgramWorld) meets its programs on the same buses whichever test ran first.
#include "PrivateBus.h"

#include <QApplication>

QCoreApplication* vzCreateTestApplication(int& argc, char** argv) {
  vztest::PrivateBus::ofProcess("DBUS_SYSTEM_BUS_ADDRESS");
  vztest::PrivateBus::ofProcess("DBUS_SESSION_BUS_ADDRESS");
  return new QApplication(argc, argv);
}
