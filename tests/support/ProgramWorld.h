#pragma once
// The world the programs run in for one end-to-end test, set up in this order: a session bus
// and a system bus of the test's own (DBUS_SESSION_BUS_ADDRESS and DBUS_SYSTEM_BUS_ADDRESS point
// at them, so the programs started later and the test's own connections meet only each other),
// a fake logind on the system bus, the stand-in service with its proxy and a state root of its
// own (VUDIZUV_ROOT, VUDIZUV_BUNDLE), the service's test authority trusted by the programs, and
// a fake desktop notification server on the session bus.
//
// Create it first in a fixture: Qt connects to each bus once per process, on first use.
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

  PrivateBus sessionBus{"DBUS_SESSION_BUS_ADDRESS"};
  FakeLogind logind;
  StandinSetup standin;
  FakeNotificationServer notifications;

 private:
  QString error_;
};

}  // namespace vztest
