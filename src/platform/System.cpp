#include "platform/System.h"

#include "platform/Workspace.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <utmp.h>
#include <csignal>
#include <cstring>
#include <limits>

namespace platform::system {
namespace {

constexpr int kLogindTimeoutMs = 2000;
const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

QString userNameOf(uid_t uid) {
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(uid, &pw, buffer, sizeof buffer, &found) != 0 || found == nullptr) return {};
  return QString::fromLocal8Bit(found->pw_name);
}

bool uidOf(const QString& user, uid_t* uid) {
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buffer[4096];
  const QByteArray name = user.toLocal8Bit();
  if (getpwnam_r(name.constData(), &pw, buffer, sizeof buffer, &found) != 0 || found == nullptr)
    return false;
  *uid = found->pw_uid;
  return true;
}

// The properties of a logind session; empty when they cannot be read.
QVariantMap sessionProperties(QDBusConnection& bus, const QString& sessionPath) {
  QDBusMessage getAll = QDBusMessage::createMethodCall(
      kLogindService, sessionPath, kPropertiesInterface, QStringLiteral("GetAll"));
  getAll << QStringLiteral("org.freedesktop.login1.Session");
  const QDBusMessage reply = bus.call(getAll, QDBus::Block, kLogindTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  return qdbus_cast<QVariantMap>(reply.arguments().first().value<QDBusArgument>());
}

bool isGraphical(const QVariantMap& properties) {
  const QString type = properties.value(QStringLiteral("Type")).toString();
  return type == QLatin1String("x11") || type == QLatin1String("wayland") ||
         type == QLatin1String("mir");
}

// What logind says about seat0's active session.
struct SeatSession {
  bool reachable = false;    // logind answered
  QVariantMap properties;    // empty when the seat has no active session
};

SeatSession seatActiveSession() {
  SeatSession result;
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return result;

  QDBusMessage get = QDBusMessage::createMethodCall(
      kLogindService, QStringLiteral("/org/freedesktop/login1/seat/seat0"), kPropertiesInterface,
      QStringLiteral("Get"));
  get << QStringLiteral("org.freedesktop.login1.Seat") << QStringLiteral("ActiveSession");
  const QDBusMessage seatReply = bus.call(get, QDBus::Block, kLogindTimeoutMs);
  if (seatReply.type() != QDBusMessage::ReplyMessage || seatReply.arguments().isEmpty())
    return result;
  result.reachable = true;
  const QVariant active = seatReply.arguments().first().value<QDBusVariant>().variant();
  if (!active.canConvert<QDBusArgument>()) return result;
  QString sessionId;
  QDBusObjectPath sessionPath;
  const QDBusArgument structure = active.value<QDBusArgument>();
  structure.beginStructure();
  structure >> sessionId >> sessionPath;
  structure.endStructure();
  if (sessionId.isEmpty() || sessionPath.path() == QLatin1String("/")) return result;
  result.properties = sessionProperties(bus, sessionPath.path());
  return result;
}

// The user of seat0's active session when it is a graphical one; "" otherwise.
QString logindGraphicalSessionUser() {
  const QVariantMap properties = seatActiveSession().properties;
  if (!isGraphical(properties) || !properties.value(QStringLiteral("Active")).toBool()) return {};
  return properties.value(QStringLiteral("Name")).toString();
}

QString fixedField(const char* field, size_t size) {
  return QString::fromLocal8Bit(field, qsizetype(strnlen(field, size)));
}

}  // namespace

QString effectiveUserName() { return userNameOf(geteuid()); }

QString currentConsoleUserName() {
  const QString user = logindGraphicalSessionUser();
  return user.isEmpty() ? effectiveUserName() : user;
}

QString consoleUserOrLoginWindow() {
  const SeatSession seat = seatActiveSession();
  if (!seat.reachable) return effectiveUserName();
  const QVariantMap& properties = seat.properties;
  if (!isGraphical(properties) || !properties.value(QStringLiteral("Active")).toBool() ||
      properties.value(QStringLiteral("Class")).toString() != QLatin1String("user"))
    return QString::fromLatin1(kLoginWindowUser);
  return properties.value(QStringLiteral("Name")).toString();
}

GraphicalSessionState graphicalSessionState(const QString& user) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return GraphicalSessionState::Unknown;
  const QDBusMessage list = bus.call(
      QDBusMessage::createMethodCall(kLogindService, QStringLiteral("/org/freedesktop/login1"),
                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                     QStringLiteral("ListSessions")),
      QDBus::Block, kLogindTimeoutMs);
  if (list.type() != QDBusMessage::ReplyMessage || list.arguments().isEmpty())
    return GraphicalSessionState::Unknown;
  // a(susso): id, uid, user name, seat, object path.
  const QDBusArgument sessions = list.arguments().first().value<QDBusArgument>();
  QStringList pathsOfUser;
  sessions.beginArray();
  while (!sessions.atEnd()) {
    QString id, name, seat;
    uint uid = 0;
    QDBusObjectPath path;
    sessions.beginStructure();
    sessions >> id >> uid >> name >> seat >> path;
    sessions.endStructure();
    if (name == user) pathsOfUser << path.path();
  }
  sessions.endArray();
  for (const QString& path : pathsOfUser) {
    const QVariantMap properties = sessionProperties(bus, path);
    if (isGraphical(properties) && properties.value(QStringLiteral("Active")).toBool())
      return GraphicalSessionState::Active;
  }
  return GraphicalSessionState::Away;
}

bool isConsoleLine(const QString& line) {
  static const QRegularExpression console(
      QStringLiteral("^(console|tty[0-9]+|:[0-9]+(\\.[0-9]+)?)$"));
  return console.match(line).hasMatch();
}

QString lastConsoleUserName(const QString& loginRecordsPath) {
  // Login records are fixed-size `struct utmp` entries appended in time order; the newest
  // console login is the last matching one in the file.
  QFile file(loginRecordsPath);
  if (!file.open(QIODevice::ReadOnly)) return QString::fromLatin1("");
  const QByteArray data = file.readAll();
  const qsizetype count = data.size() / qsizetype(sizeof(struct utmp));
  for (qsizetype i = count - 1; i >= 0; --i) {
    struct utmp record;
    std::memcpy(&record, data.constData() + i * qsizetype(sizeof record), sizeof record);
    if (record.ut_type != USER_PROCESS) continue;
    const QString user = fixedField(record.ut_user, sizeof record.ut_user);
    if (!user.isEmpty() && isConsoleLine(fixedField(record.ut_line, sizeof record.ut_line)))
      return user;
  }
  return QString::fromLatin1("");
}

QString systemVersion() {
  struct utsname names {};
  int parts[3] = {0, 0, 0};
  if (uname(&names) == 0) {
    static const QRegularExpression numbers(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch m = numbers.match(QString::fromLatin1(names.release));
    for (int i = 0; i < 3 && m.hasMatch(); ++i) parts[i] = m.captured(i + 1).toInt();
  }
  return QStringLiteral("%1.%2.%3").arg(parts[0]).arg(parts[1]).arg(parts[2]);
}

bool isProcessRunningForUser(const QString& name, const QString& user) {
  uid_t uid = 0;
  if (name.isEmpty() || !uidOf(user, &uid)) return false;
  for (const QByteArray& folder : processFoldersOfUser(uid)) {
    QFile cmdline(QString::fromLatin1(folder + "/cmdline"));
    QByteArray command;
    if (cmdline.open(QIODevice::ReadOnly)) command = cmdline.readAll().replace('\0', ' ').trimmed();
    if (command.isEmpty()) {
      QFile comm(QString::fromLatin1(folder + "/comm"));
      if (comm.open(QIODevice::ReadOnly)) command = comm.readAll().trimmed();
    }
    if (QString::fromLocal8Bit(command).contains(name)) return true;
  }
  return false;
}

bool killProcess(qint64 pid) {
  // Only an id a process can have: a larger one would narrow to 0 (the caller's own process
  // group) or to a negative value (a process group, and with -1 every process the user may
  // signal).
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
  return ::kill(pid_t(pid), SIGKILL) == 0;
}

}  // namespace platform::system
