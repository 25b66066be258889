#include "platform/System.h"

#include "platform/Paths.h"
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

#include <csignal>
#include <cstring>
#include <limits>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <utmp.h>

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

// Hands the user database's entry of `user` to `use` while its buffer lives; false when there is
// no such user.
template <typename Use>
bool withUserEntry(const QString& user, Use use) {
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buffer[4096];
  const QByteArray name = user.toLocal8Bit();
  if (getpwnam_r(name.constData(), &pw, buffer, sizeof buffer, &found) != 0 || found == nullptr) return false;
  use(*found);
  return true;
}

bool uidOf(const QString& user, uid_t* uid) {
  return withUserEntry(user, [uid](const struct passwd& entry) { *uid = entry.pw_uid; });
}

// The properties of a logind session; empty when they cannot be read.
QVariantMap sessionProperties(QDBusConnection& bus, const QString& sessionPath) {
  QDBusMessage getAll =
      QDBusMessage::createMethodCall(kLogindService, sessionPath, kPropertiesInterface, QStringLiteral("GetAll"));
  getAll << QStringLiteral("org.freedesktop.login1.Session");
  const QDBusMessage reply = bus.call(getAll, QDBus::Block, kLogindTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  return qdbus_cast<QVariantMap>(reply.arguments().first().value<QDBusArgument>());
}

bool isGraphicalType(const QString& type) {
  return type == QLatin1String("x11") || type == QLatin1String("wayland") || type == QLatin1String("mir");
}

// What logind says of seat0's active session; `known` false when logind cannot be asked.
ConsoleSession seat0ActiveSession() {
  ConsoleSession session;
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return session;

  QDBusMessage get =
      QDBusMessage::createMethodCall(kLogindService, QStringLiteral("/org/freedesktop/login1/seat/seat0"),
                                     kPropertiesInterface, QStringLiteral("Get"));
  get << QStringLiteral("org.freedesktop.login1.Seat") << QStringLiteral("ActiveSession");
  const QDBusMessage seatReply = bus.call(get, QDBus::Block, kLogindTimeoutMs);
  if (seatReply.type() != QDBusMessage::ReplyMessage || seatReply.arguments().isEmpty()) return session;
  const QVariant active = seatReply.arguments().first().value<QDBusVariant>().variant();
  if (!active.canConvert<QDBusArgument>()) return session;
  session.known = true;
  QString sessionId;
  QDBusObjectPath sessionPath;
  const QDBusArgument structure = active.value<QDBusArgument>();
  structure.beginStructure();
  structure >> sessionId >> sessionPath;
  structure.endStructure();
  if (sessionId.isEmpty() || sessionPath.path() == QLatin1String("/")) return session;

  const QVariantMap properties = sessionProperties(bus, sessionPath.path());
  // A session whose properties do not come in time (logind slow on a busy machine) tells nothing:
  // it is no sign of the login window.
  if (properties.isEmpty()) {
    session.known = false;
    return session;
  }
  session.active = properties.value(QStringLiteral("Active")).toBool();
  session.user = properties.value(QStringLiteral("Name")).toString();
  session.type = properties.value(QStringLiteral("Type")).toString();
  session.sessionClass = properties.value(QStringLiteral("Class")).toString();
  return session;
}

bool isGraphical(const ConsoleSession& s) { return s.active && isGraphicalType(s.type); }

// The user of seat0's active session when it is a graphical one; "" otherwise.
QString logindGraphicalSessionUser() {
  const ConsoleSession s = seat0ActiveSession();
  return isGraphical(s) ? s.user : QString();
}

// A fixed-size record field, not always terminated: its length comes from strnlen alone (the
// view is made with that length, so no strlen ever reads the field).
QString fixedField(const char* field, size_t size) {
  return QString::fromLocal8Bit(QByteArrayView(field, qsizetype(strnlen(field, size))));
}

}  // namespace

QString homeFolderOfUser(const QString& user) {
  // This program's own user keeps the home the whole run uses (VUDIZUV_ROOT moves it).
  if (user == effectiveUserName()) return paths::homeFolder();
  QString home;
  withUserEntry(user, [&home](const struct passwd& entry) { home = QString::fromLocal8Bit(entry.pw_dir); });
  return home;
}

QString effectiveUserName() { return userNameOf(geteuid()); }

QString currentConsoleUserName() {
  const QString user = logindGraphicalSessionUser();
  return user.isEmpty() ? effectiveUserName() : user;
}

QString consoleUserOrLoginWindow(const ConsoleSession& session) {
  if (!session.known) return effectiveUserName();
  if (session.sessionClass == QLatin1String("greeter") || !isGraphical(session) || session.user.isEmpty())
    return QString::fromLatin1(kLoginWindowUserName);
  return session.user;
}

QString consoleUserOrLoginWindow() { return consoleUserOrLoginWindow(seat0ActiveSession()); }

GraphicalSessionState graphicalSessionState(const QString& user) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return GraphicalSessionState::Unknown;
  const QDBusMessage list = bus.call(
      QDBusMessage::createMethodCall(kLogindService, QStringLiteral("/org/freedesktop/login1"),
                                     QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("ListSessions")),
      QDBus::Block, kLogindTimeoutMs);
  if (list.type() != QDBusMessage::ReplyMessage || list.arguments().isEmpty()) return GraphicalSessionState::Unknown;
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
  // A session whose properties do not come (logind slow to answer on a busy machine) tells
  // nothing: taken for a session gone it would read as a log-out, and the next answer as a log-in.
  bool unread = false;
  for (const QString& path : pathsOfUser) {
    const QVariantMap properties = sessionProperties(bus, path);
    unread = unread || properties.isEmpty();
    if (properties.value(QStringLiteral("Active")).toBool() &&
        isGraphicalType(properties.value(QStringLiteral("Type")).toString()))
      return GraphicalSessionState::Active;
  }
  return unread ? GraphicalSessionState::Unknown : GraphicalSessionState::Away;
}

bool isConsoleLine(const QString& line) {
  static const QRegularExpression console(QStringLiteral("^(console|tty[0-9]+|:[0-9]+(\\.[0-9]+)?)$"));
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
    if (!user.isEmpty() && isConsoleLine(fixedField(record.ut_line, sizeof record.ut_line))) return user;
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
