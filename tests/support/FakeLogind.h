#pragma once
// A private D-Bus bus with a fake logind on it, for tests of sleep, wake and power.
//
// Lives on the process's own system bus (PrivateBus::ofProcess, whose address DBUS_SYSTEM_BUS_ADDRESS
// holds), so code that asks for the system bus reaches it; a test program whose code may use the
// system bus before its first fake starts that bus before its first test. The fake owns
// "org.freedesktop.login1" for its lifetime and gives it up at its end, so the next test's fake
// finds the bus as the first one did. It answers
// Inhibit with one end of a pipe, so a test sees when the inhibitor is released (the last copy of
// that end is closed); it records PowerOff and Suspend and can announce PrepareForSleep. It
// answers for seat0 and its active session (the test's own user in a graphical session), also as
// the caller's own session ("session/auto"), and lists that session; every read of them is
// recorded.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QProcess>
#include <QStringList>

#include "PrivateBus.h"

#include <functional>
#include <memory>
#include <optional>

namespace vztest {

class FakeLogindManager;
class FakeLogindSeatAndSession;

// logind's (so) reference to a session or a seat, and a row of ListSessions' a(susso).
struct LogindReference {
  QString id;
  QDBusObjectPath path;
};
struct LogindSessionRow {
  QString id;
  uint uid = 0;
  QString user, seat;
  QDBusObjectPath path;
};
QDBusArgument& operator<<(QDBusArgument& argument, const LogindReference& reference);
const QDBusArgument& operator>>(const QDBusArgument& argument, LogindReference& reference);
QDBusArgument& operator<<(QDBusArgument& argument, const LogindSessionRow& row);
const QDBusArgument& operator>>(const QDBusArgument& argument, LogindSessionRow& row);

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
  // Runs as each power call arrives (with its entry of powerCalls()), before it is answered: a
  // test takes stock there of what had happened by then.
  void onPowerCall(std::function<void(const QString&)> observer);

  void announcePrepareForSleep(bool start);

  // The reads of the seat and the session, in call order: "Get <interface>.<property> <path>",
  // "GetAll <interface> <path>", and "ListSessions".
  QStringList seatAndSessionCalls() const;
  // The session's properties are read with an error (as when logind does not answer in time).
  void failSessionReads(bool fail);

 private:
  QString address_;
  std::unique_ptr<QDBusConnection> bus_;
  std::unique_ptr<FakeLogindSeatAndSession> seatAndSession_;
  std::unique_ptr<FakeLogindManager> manager_;
};

class FakeLogindManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
 public:
  explicit FakeLogindManager(FakeLogindSeatAndSession& seatAndSession) : seatAndSession_(seatAndSession) {}
  ~FakeLogindManager() override;
  int heldInhibitors() const;
  QStringList inhibitCalls, powerCalls;
  std::function<void(const QString&)> powerCallObserver;

 public Q_SLOTS:
  // The methods and signals of the outside D-Bus service this one stands in for, named as it names them.
  // NOLINTBEGIN(readability-identifier-naming)
  QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode);
  void PowerOff(bool interactive);
  void Suspend(bool interactive);
  QList<LogindSessionRow> ListSessions();

 Q_SIGNALS:
  void PrepareForSleep(bool start);
  // NOLINTEND(readability-identifier-naming)

 private:
  FakeLogindSeatAndSession& seatAndSession_;
  mutable QList<int> readEnds_;  // our end of each inhibitor's pipe
};

}  // namespace vztest

Q_DECLARE_METATYPE(vztest::LogindReference)
Q_DECLARE_METATYPE(vztest::LogindSessionRow)
