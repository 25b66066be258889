// The main application's tests run with a widget application object, as the program does, on a
// session bus of their own: the controller posts and hears notifications there, and a notification
// another test program posts on a shared bus would change this program's backup set mid-test.
#include "PrivateBus.h"

#include <QApplication>

QCoreApplication* vzCreateTestApplication(int& argc, char** argv) {
  vztest::PrivateBus::ofProcess("DBUS_SESSION_BUS_ADDRESS");
  return new QApplication(argc, argv);
}
