#pragma once
// A D-Bus bus of the test's own: starts a dbus-daemon and puts its address in the environment
// variable given (DBUS_SESSION_BUS_ADDRESS or DBUS_SYSTEM_BUS_ADDRESS) for the object's life, so
// code that asks for that bus reaches this one and no other test's services. Qt connects to a
// bus once per process: the variable must be set before the process's first use of that bus
// (ctest runs every test in a process of its own).
#include <QByteArray>
#include <QProcess>
#include <QString>

namespace vztest {

class PrivateBus {
 public:
  explicit PrivateBus(const char* variable);
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // Empty when the bus did not start.
  QString address() const { return address_; }

 private:
  QByteArray variable_;
  QProcess daemon_;
  QString address_;
  QByteArray previousAddress_;
  bool hadPreviousAddress_ = false;
};

}  // namespace vztest
