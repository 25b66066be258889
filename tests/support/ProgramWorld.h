#pragma once
// The world the programs run in for one end-to-end test, set up in this order: the test
// process's own session and system buses (PrivateBus::ofProcess: DBUS_SESSION_BUS_ADDRESS and
// DBUS_SYSTEM_BUS_ADDRESS point at them, so the programs started later and the test's own
// connections meet only each other), a fake logind on the system bus, the stand-in service with
// its proxy and a state root of its own (VUDIZUV_ROOT, VUDIZUV_BUNDLE), the service's test
// authority trusted by the programs, and a fake desktop notification server on the session bus.
//
// Qt (and the D-Bus library under it) connect to each bus once per process and keep the address
// they first read: the buses are the process's, started by the test program's main before its
// first test (tests/e2e/E2eTestMain.cpp), and serve every test in turn; each world's fakes and
// programs leave them when the world ends.
#include "FakeLogind.h"
#include "FakeNotificationServer.h"
#include "PrivateBus.h"
#include "StandinSetup.h"

#include <QString>

namespace vztest {

class ProgramWorld {
 public:
  ProgramWorld();
  ~ProgramWorld();
  ProgramWorld(const ProgramWorld&) = delete;
  ProgramWorld& operator=(const ProgramWorld&) = delete;

  bool ok() const { return error_.isEmpty(); }
  QString error() const { return error_; }

  // A storage-service (TAV) account of the stand-in service with the default key, already
  // configured, whose web hosts are this instance's listeners.
  bool createTavAccount(const QString& login, const QString& password);
  // A classic account of the stand-in service, already configured, from before the service's
  // storage accounts began; its transfers go through the programs' SSL tunnel.
  bool createClassicAccount(const QString& login, const QString& password);

  QString supportFolder() const { return standin.root.supportFolder(); }

  PrivateBus& sessionBus = PrivateBus::ofProcess("DBUS_SESSION_BUS_ADDRESS");
  FakeLogind logind;
  StandinSetup standin;
  FakeNotificationServer notifications;

 private:
  QString error_;
};

}  // namespace vztest
