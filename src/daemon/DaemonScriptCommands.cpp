/*
 * Claims the session bus name, then exports an object whose slots pass incoming calls on to the
 * controller or the display handover. The registered_ flag links registration to the destructor,
 * which undoes only what a successful registerOnSessionBus() set up.
 */
#include "daemon/DaemonScriptCommands.h"

#include "common/DaemonCommands.h"
#include "daemon/VudizuvDaemonController.h"
#include "daemon/schedule/DisplayHandover.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

DaemonScriptCommands::DaemonScriptCommands(VudizuvDaemonController* controller, QObject* parent)
    : QObject(parent), controller_(controller) {}

DaemonScriptCommands::~DaemonScriptCommands() {
  if (!registered_) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  // The reverse of the registration order: the object is withdrawn before the name becomes free.
  bus.unregisterObject(QString::fromLatin1(daemoncommands::kObjectPath));
  bus.unregisterService(daemoncommands::busName());
}

DaemonScriptCommands::Registration DaemonScriptCommands::registerOnSessionBus() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return Registration::NoBus;
  // The name first: a second daemon must not answer commands meant for the first.
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
      bus.interface()->registerService(daemoncommands::busName(), QDBusConnectionInterface::DontQueueService,
                                       QDBusConnectionInterface::DontAllowReplacement);
  if (!reply.isValid()) return Registration::NoBus;
  // A name that is already owned is refused at once, not queued for, so this daemon does not
  // inherit it later.
  if (reply.value() != QDBusConnectionInterface::ServiceRegistered) return Registration::NameTaken;
  // Public slots become callable over the bus, so adding one to the class widens the D-Bus
  // interface.
  bus.registerObject(QString::fromLatin1(daemoncommands::kObjectPath), this, QDBusConnection::ExportAllSlots);
  registered_ = true;
  return Registration::Registered;
}

void DaemonScriptCommands::CancelBackup() { controller_->handleCancelBackupCommand(); }

void DaemonScriptCommands::ShowProgress() { controller_->handleShowProgressCommand(); }

bool DaemonScriptCommands::TakeDisplay(const QVariantMap& environment) {
  // With no handover set, the short circuit answers false without reading the environment.
  return handover_ && handover_->take(environment);
}
