#pragma once
// A D-Bus bus of the test's own: starts a dbus-daemon and puts its address in the environment
// variable given (DBUS_SESSION_BUS_ADDRESS or DBUS_SYSTEM_BUS_ADDRESS) for the object's life, so
// code that asks for that bus reaches this one and no other test's services. Qt connects to a
// bus once per process and keeps that connection: the variable must be set before the process's
// first use of that bus. A bus made for one test therefore serves only a process that runs that
// test alone; a test program whose tests share the process bus (QDBusConnection::systemBus() or
// sessionBus()) starts it with ofProcess() before its first test, so the connection Qt keeps
// reaches the same bus whichever test runs first and in whatever order.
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

  // The process's own bus for `variable` ("DBUS_SESSION_BUS_ADDRESS" or "DBUS_SYSTEM_BUS_ADDRESS"),
  // started on the first call and kept until the process ends.
  static PrivateBus& ofProcess(const char* variable);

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
