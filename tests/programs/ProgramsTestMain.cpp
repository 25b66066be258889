// The built programs talk on the session bus (the daemon takes its name there, the monitor's tray
// item registers with the status-notifier watcher), and so do the fakes these tests put there. A
// session bus of the process's own keeps other test programs' monitors, daemons and watchers out:
// on the desktop's shared bus a tray item of another test's monitor registered with this test's
// watcher, and the click meant for this monitor went to that one.
#include "PrivateBus.h"

#include <QCoreApplication>

QCoreApplication* vzCreateTestApplication(int& argc, char** argv) {
  vztest::PrivateBus::ofProcess("DBUS_SESSION_BUS_ADDRESS");
  return new QCoreApplication(argc, argv);
}
