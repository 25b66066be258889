// The platform's tests ask the system bus (logind, the host name) from many places, and Qt keeps
// its first connection to it for the whole process: the process gets a system bus of its own
// before anything can connect, so the fake logind of any test meets that connection whichever
// test ran first. A test that names another bus before the first use (as the one without logind
// does) still gets it when it runs alone.
#include "PrivateBus.h"

#include <QCoreApplication>

QCoreApplication* vzCreateTestApplication(int& argc, char** argv) {
  vztest::PrivateBus::ofProcess("DBUS_SYSTEM_BUS_ADDRESS");
  return new QCoreApplication(argc, argv);
}
