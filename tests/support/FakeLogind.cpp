/*
 * Answers as logind on the process's private system bus, so that tests can steer and observe
 * sleep, power and session queries. FakeLogind owns the connection and two objects: a manager
 * exported through its Qt slots and signals, and a virtual object that answers property reads by
 * hand for the paths below the seat and session roots. Both draw on the same session record and
 * the same list of recorded reads. Without a bus address neither object is made, and the accessors
 * then answer with empty values or do nothing.
 */
#include "FakeLogind.h"

#include "platform/System.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vztest {

namespace {

const QString kRoot = QStringLiteral("/org/freedesktop/login1");
// Built from kRoot, so it has to stay below it: constants in one source file are initialised from
// top to bottom.
const QString kSeats = kRoot + QStringLiteral("/seat");
const QString kSessions = kRoot + QStringLiteral("/session");
const QString kSeatInterface = QStringLiteral("org.freedesktop.login1.Seat");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// seat0's active session as the fake tells it: the test's own user, in a graphical session.
struct ConsoleSession {
  QString id = QStringLiteral("c1");
  QString type = QStringLiteral("x11");
  QString sessionClass = QStringLiteral("user");
  bool active = true;
  bool idle = false;
};

}  // namespace

// The order of the fields is the wire format, string then object path; operator>> must read them
// in the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const LogindReference& reference) {
  argument.beginStructure();
  argument << reference.id << reference.path;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, LogindReference& reference) {
  argument.beginStructure();
  argument >> reference.id >> reference.path;
  argument.endStructure();
  return argument;
}

// Five fields in the order of the signature (susso); a swap here or in operator>> alone would
// break the decoding of ListSessions' reply.
QDBusArgument& operator<<(QDBusArgument& argument, const LogindSessionRow& row) {
  argument.beginStructure();
  argument << row.id << row.uid << row.user << row.seat << row.path;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, LogindSessionRow& row) {
  argument.beginStructure();
  argument >> row.id >> row.uid >> row.user >> row.seat >> row.path;
  argument.endStructure();
  return argument;
}

// seat0 and its active session, whose properties are read through org.freedesktop.DBus.Properties
// (the session also as "session/auto", the caller's own session).
class FakeLogindSeatAndSession : public QDBusVirtualObject {
 public:
  ConsoleSession session;
  QStringList calls;
  bool failSessionReads = false;

  // With the id "c1" this is "/org/freedesktop/login1/session/c1". It is worked out at each use,
  // so the seat's reference, the session list and the path check stay in agreement.
  QString sessionPath() const { return kSessions + u'/' + session.id; }
  static QString user() { return platform::system::effectiveUserName(); }

  QList<LogindSessionRow> rows() const {
    return {{session.id, uint(::getuid()), user(), QStringLiteral("seat0"), QDBusObjectPath(sessionPath())}};
  }

  // Describes the objects to clients that introspect them. The names and types have to match what
  // properties() returns, as nothing derives one from the other.
  QString introspect(const QString& path) const override {
    if (path == kSeats + QStringLiteral("/seat0"))
      return QStringLiteral("<interface name=\"%1\"><property name=\"Id\" type=\"s\" access=\"read\"/>"
                            "<property name=\"ActiveSession\" type=\"(so)\" access=\"read\"/></interface>")
          .arg(kSeatInterface);
    if (isSessionPath(path))
      return QStringLiteral("<interface name=\"%1\">"
                            "<property name=\"Id\" type=\"s\" access=\"read\"/>"
                            "<property name=\"Name\" type=\"s\" access=\"read\"/>"
                            "<property name=\"Type\" type=\"s\" access=\"read\"/>"
                            "<property name=\"Class\" type=\"s\" access=\"read\"/>"
                            "<property name=\"State\" type=\"s\" access=\"read\"/>"
                            "<property name=\"Active\" type=\"b\" access=\"read\"/>"
                            "<property name=\"Remote\" type=\"b\" access=\"read\"/>"
                            "<property name=\"IdleHint\" type=\"b\" access=\"read\"/>"
                            "<property name=\"IdleSinceHintMonotonic\" type=\"t\" access=\"read\"/>"
                            "</interface>")
          .arg(kSessionInterface);
    return {};
  }

  // The result of send() is returned because true tells QtDBus that the message has been dealt
  // with. A request that no branch answers falls through to the error at the end, so the caller is
  // not left waiting.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QVariantList arguments = message.arguments();
    const QString path = message.path();
    // value() gives an invalid variant when the argument is missing, which turns into an empty
    // string and so ends in the error reply.
    const QString interface = arguments.value(0).toString();
    if (message.interface() == kPropertiesInterface && message.member() == QLatin1String("Get")) {
      const QString name = arguments.value(1).toString();
      // Noted before the look-up, so reads that end in an error are in the list as well.
      calls << QStringLiteral("Get %1.%2 %3").arg(interface, name, path);
      const QVariantMap all = properties(path, interface);
      // Get's reply has the type "v", hence the QDBusVariant around the value; GetAll's map
      // already carries its values as variants.
      if (all.contains(name))
        return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(all.value(name)))));
    } else if (message.interface() == kPropertiesInterface && message.member() == QLatin1String("GetAll")) {
      calls << QStringLiteral("GetAll %1 %2").arg(interface, path);
      // The error is the one a caller gets when a reply times out, but sent at once, so the test
      // need not sit through the wait. It applies to GetAll on a session path; Get and the seat
      // are still answered.
      if (failSessionReads && isSessionPath(path))
        return connection.send(message.createErrorReply(QDBusError::NoReply, QStringLiteral("no answer in time")));
      // An empty map means that this path does not have this interface, and leads to the error
      // below.
      const QVariantMap all = properties(path, interface);
      if (!all.isEmpty()) return connection.send(message.createReply(QVariant::fromValue(all)));
    }
    return connection.send(
        message.createErrorReply(QDBusError::UnknownObject, QStringLiteral("no such object or property")));
  }

 private:
  // "auto" is an alias here: it yields the same properties, whose Id is still the session's real
  // id.
  bool isSessionPath(const QString& path) const {
    return path == sessionPath() || path == kSessions + QStringLiteral("/auto");
  }

  QVariantMap properties(const QString& path, const QString& interface) const {
    if (path == kSeats + QStringLiteral("/seat0") && interface == kSeatInterface)
      return {{QStringLiteral("Id"), QStringLiteral("seat0")},
              {QStringLiteral("ActiveSession"),
               QVariant::fromValue(LogindReference{session.id, QDBusObjectPath(sessionPath())})}};
    // State follows from the active flag: true gives "active", false gives "online". The idle time
    // is made a quint64 explicitly, since a plain 0 would travel as a 32-bit integer and not as
    // the declared type "t".
    if (isSessionPath(path) && interface == kSessionInterface)
      return {{QStringLiteral("Id"), session.id},
              {QStringLiteral("Name"), user()},
              {QStringLiteral("Type"), session.type},
              {QStringLiteral("Class"), session.sessionClass},
              {QStringLiteral("State"), session.active ? QStringLiteral("active") : QStringLiteral("online")},
              {QStringLiteral("Active"), session.active},
              {QStringLiteral("Remote"), false},
              {QStringLiteral("IdleHint"), session.idle},
              {QStringLiteral("IdleSinceHintMonotonic"), QVariant::fromValue(quint64(0))}};
    return {};
  }
};

FakeLogind::FakeLogind() {
  // QtDBus can marshal these types only once they are registered, so this comes before the manager
  // is exported and before any message carries them.
  qDBusRegisterMetaType<LogindReference>();
  qDBusRegisterMetaType<LogindSessionRow>();
  qDBusRegisterMetaType<QList<LogindSessionRow>>();
  address_ = PrivateBus::ofProcess("DBUS_SYSTEM_BUS_ADDRESS").address();
  // Leaves the other members null, which is what isRunning() and the accessors check for.
  if (address_.isEmpty()) return;
  bus_ =
      std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, QStringLiteral("vztest-fake-logind")));
  // Made before the manager, which keeps a reference to it.
  seatAndSession_ = std::make_unique<FakeLogindSeatAndSession>();
  manager_ = std::make_unique<FakeLogindManager>(*seatAndSession_);
  // Exporting the signals is what carries PrepareForSleep from the emitting object out to the bus.
  bus_->registerObject(kRoot, manager_.get(), QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
  // SubPath hands over everything below the root, so one object serves "/seat0" here and both the
  // session's own path and "/auto" in the next registration.
  bus_->registerVirtualObject(kSeats, seatAndSession_.get(), QDBusConnection::SubPath);
  bus_->registerVirtualObject(kSessions, seatAndSession_.get(), QDBusConnection::SubPath);
  // The name is taken last: a client that sees the service appear finds its objects already in
  // place.
  bus_->registerService(QStringLiteral("org.freedesktop.login1"));
}

FakeLogind::~FakeLogind() {
  if (bus_) {
    // Given up at once (the connection itself closes later), so the next fake can take the name.
    bus_->unregisterService(QStringLiteral("org.freedesktop.login1"));
    // These two were registered for whole subtrees and are removed with UnregisterTree to match.
    bus_->unregisterObject(kSessions, QDBusConnection::UnregisterTree);
    bus_->unregisterObject(kSeats, QDBusConnection::UnregisterTree);
    bus_->unregisterObject(kRoot);
    // Must be the name used in the constructor, as QtDBus keeps its connections by name.
    QDBusConnection::disconnectFromBus(QStringLiteral("vztest-fake-logind"));
  }
  // Destroyed after the connection has let go of them, and the manager first because it refers to
  // the other object.
  manager_.reset();
  seatAndSession_.reset();
}

void FakeLogind::failSessionReads(bool fail) {
  if (seatAndSession_) seatAndSession_->failSessionReads = fail;
}

QStringList FakeLogind::seatAndSessionCalls() const { return seatAndSession_ ? seatAndSession_->calls : QStringList(); }

bool FakeLogind::isRunning() const {
  // The connection is checked before interface() is used, which gives null on a connection that
  // was never opened.
  return manager_ && bus_ && bus_->isConnected() &&
         bus_->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1"));
}

int FakeLogind::heldInhibitors() const { return manager_ ? manager_->heldInhibitors() : 0; }
QStringList FakeLogind::inhibitCalls() const { return manager_ ? manager_->inhibitCalls : QStringList(); }
QStringList FakeLogind::powerCalls() const { return manager_ ? manager_->powerCalls : QStringList(); }

void FakeLogind::onPowerCall(std::function<void(const QString&)> observer) {
  if (manager_) manager_->powerCallObserver = std::move(observer);
}

// As with logind, true means that the machine is about to sleep and false that it has woken.
void FakeLogind::announcePrepareForSleep(bool start) {
  if (manager_) Q_EMIT manager_->PrepareForSleep(start);
}

// The read ends stay open until here, even for inhibitors long released, because heldInhibitors()
// goes through them all.
FakeLogindManager::~FakeLogindManager() {
  for (const int fd : std::as_const(readEnds_)) ::close(fd);
}

// The inhibitor is a pipe: the caller gets the write end, and this object keeps the read end to
// notice when the last copy of the other is closed. If no pipe can be made, the call is still
// recorded and the reply holds an invalid descriptor.
QDBusUnixFileDescriptor FakeLogindManager::Inhibit(const QString& what, const QString& who, const QString& why,
                                                   const QString& mode) {
  inhibitCalls << QStringList{what, who, why, mode}.join(QLatin1Char(' '));
  int ends[2];
  // Close-on-exec keeps programs started by the test from inheriting a write end, which would make
  // a released inhibitor look held.
  if (::pipe2(ends, O_CLOEXEC) != 0) return {};
  readEnds_ << ends[0];
  // The reply carries its own copy of the write end; ours is closed at once.
  QDBusUnixFileDescriptor handed(ends[1]);
  ::close(ends[1]);
  return handed;
}

void FakeLogindManager::PowerOff(bool interactive) {
  powerCalls << QStringLiteral("PowerOff %1").arg(interactive ? "true" : "false");
  // The entry has to be added first, since the observer is given the last one.
  if (powerCallObserver) powerCallObserver(powerCalls.last());
}

void FakeLogindManager::Suspend(bool interactive) {
  powerCalls << QStringLiteral("Suspend %1").arg(interactive ? "true" : "false");
  if (powerCallObserver) powerCallObserver(powerCalls.last());
}

QList<LogindSessionRow> FakeLogindManager::ListSessions() {
  // Goes into the same list as the property reads, so a test sees the order of both kinds.
  seatAndSession_.calls << QStringLiteral("ListSessions");
  return seatAndSession_.rows();
}

// Counted afresh from the pipes at each call, with no counter to keep in step. After two Inhibit
// calls and one release, one poll reports an event and the other none, so the result is 1.
int FakeLogindManager::heldInhibitors() const {
  // A pipe whose write ends are all closed reads as its end (POLLHUP).
  int held = 0;
  for (const int fd : std::as_const(readEnds_)) {
    pollfd p{fd, POLLIN, 0};
    // The timeout of 0 makes this a look without waiting. A result of 0 means no event, so a write
    // end is still open; a hang-up is reported even though only POLLIN is asked for, and makes the
    // result 1.
    if (::poll(&p, 1, 0) == 0) ++held;
  }
  return held;
}

}  // namespace vztest
