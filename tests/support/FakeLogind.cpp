#include "FakeLogind.h"

#include <QDBusConnectionInterface>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vztest {

FakeLogind::FakeLogind() : privateBus_("DBUS_SYSTEM_BUS_ADDRESS") {
  address_ = privateBus_.address();
  if (address_.isEmpty()) return;
  bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, QStringLiteral("vztest-fake-logind")));
  manager_ = std::make_unique<FakeLogindManager>();
  bus_->registerObject(QStringLiteral("/org/freedesktop/login1"), manager_.get(),
                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
  bus_->registerService(QStringLiteral("org.freedesktop.login1"));
}

FakeLogind::~FakeLogind() {
  if (bus_) {
    bus_->unregisterObject(QStringLiteral("/org/freedesktop/login1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("vztest-fake-logind"));
  }
  manager_.reset();
}

bool FakeLogind::isRunning() const {
  return manager_ && bus_ && bus_->isConnected() &&
         bus_->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1"));
}

int FakeLogind::heldInhibitors() const { return manager_ ? manager_->heldInhibitors() : 0; }
QStringList FakeLogind::inhibitCalls() const { return manager_ ? manager_->inhibitCalls : QStringList(); }
QStringList FakeLogind::powerCalls() const { return manager_ ? manager_->powerCalls : QStringList(); }

void FakeLogind::announcePrepareForSleep(bool start) {
  if (manager_) Q_EMIT manager_->PrepareForSleep(start);
}

FakeLogindManager::~FakeLogindManager() {
  for (const int fd : std::as_const(readEnds_)) ::close(fd);
}

QDBusUnixFileDescriptor FakeLogindManager::Inhibit(const QString& what, const QString& who, const QString& why,
                                                   const QString& mode) {
  inhibitCalls << QStringList{what, who, why, mode}.join(QLatin1Char(' '));
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return {};
  readEnds_ << ends[0];
  // The reply carries its own copy of the write end; ours is closed at once.
  QDBusUnixFileDescriptor handed(ends[1]);
  ::close(ends[1]);
  return handed;
}

void FakeLogindManager::PowerOff(bool interactive) {
  powerCalls << QStringLiteral("PowerOff %1").arg(interactive ? "true" : "false");
}

void FakeLogindManager::Suspend(bool interactive) {
  powerCalls << QStringLiteral("Suspend %1").arg(interactive ? "true" : "false");
}

int FakeLogindManager::heldInhibitors() const {
  // A pipe whose write ends are all closed reads as its end (POLLHUP).
  int held = 0;
  for (const int fd : std::as_const(readEnds_)) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) == 0) ++held;
  }
  return held;
}

}  // namespace vztest
