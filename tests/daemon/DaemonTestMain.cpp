// The daemon shows windows (its progress window, the notification panel, the missed-backup
// alert): its tests get a QApplication under the offscreen platform.
//
// The daemon's code talks on both buses (logind on the system bus, notifications and its own
// name on the session bus), and Qt keeps its first connection to each for the whole process: the
// process gets buses of its own before anything can connect, so the fakes of every test (logind,
// a notification server) meet the code on the same bus whichever test ran first, and no other
// test program's fakes answer them.
#include "PrivateBus.h"

#include <QApplication>

QCoreApplication* vzCreateTestApplication(int& argc, char** argv) {
  vztest::PrivateBus::ofProcess("DBUS_SYSTEM_BUS_ADDRESS");
  vztest::PrivateBus::ofProcess("DBUS_SESSION_BUS_ADDRESS");
  return new QApplication(argc, argv);
}
