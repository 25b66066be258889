#pragma once
// A private D-Bus bus with a fake logind on it, for tests of sleep, wake and power.
//
// Starts its own dbus-daemon and puts its address in DBUS_SYSTEM_BUS_ADDRESS for the object's
// lifetime, so code that asks for the system bus reaches it (the variable must be set before the
// process's first use of the system bus). The fake owns "org.freedesktop.login1" and answers
// Inhibit with one end of a pipe, so a test sees when the inhibitor is released (the last copy of
// that end is closed); it records PowerOff and Suspend and can announce PrepareForSleep.
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QProcess>
#include <QStringList>

#include "PrivateBus.h"

#include <memory>
#include <optional>

namespace vztest {

class FakeLogindManager;

class FakeLogind {
 public:
  FakeLogind();
  ~FakeLogind();

  bool isRunning() const;
  QString address() const { return address_; }

  // Inhibitors handed out and not yet released; and every Inhibit call as "what who why mode".
  int heldInhibitors() const;
  QStringList inhibitCalls() const;
  // "PowerOff false", "Suspend false" in call order.
  QStringList powerCalls() const;

  void announcePrepareForSleep(bool start);

 private:
  PrivateBus privateBus_;
  QString address_;
  std::unique_ptr<QDBusConnection> bus_;
  std::unique_ptr<FakeLogindManager> manager_;
};

class FakeLogindManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
 public:
  ~FakeLogindManager() override;
  int heldInhibitors() const;
  QStringList inhibitCalls, powerCalls;

 public Q_SLOTS:
  QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode);
  void PowerOff(bool interactive);
  void Suspend(bool interactive);

 Q_SIGNALS:
  void PrepareForSleep(bool start);

 private:
  mutable QList<int> readEnds_;  // our end of each inhibitor's pipe
};

}  // namespace vztest
