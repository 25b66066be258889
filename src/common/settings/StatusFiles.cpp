#include "common/settings/StatusFiles.h"

#include "common/settings/ApplicationFilePath.h"
#include "common/text/StringExtensions.h"
#include "platform/FileSystem.h"
#include "platform/Workspace.h"

#include <QFile>

#include <unistd.h>

namespace settings {

QString ApplicationStatus::path() {
  return applicationFilePath(QStringLiteral("ApplicationStatusPath"), path_form::kRaw);
}

QString ApplicationStatus::continuousBackupStatusPath() {
  const QString status = path();
  if (status.isEmpty()) return status;
  return parentPath(status) + QStringLiteral("/CDPbkpstat.plist");
}

namespace {

const QString kOwnerKey = QStringLiteral("InteractiveOwner");
const QString kPidKey = QStringLiteral("pid");
const QString kStartKey = QStringLiteral("start");
// The main application's executable, whose live process keeps a status without an owner.
const QString kMainApplication = QStringLiteral("ZedividivoRid");

// The start time of process `pid` in clock ticks since boot (field 22 of /proc/<pid>/stat);
// empty when there is no such process. A process id the system gave again to another program
// has another start time.
QString processStartTime(qint64 pid) {
  const QByteArray stat = platform::readWholeFile(QStringLiteral("/proc/%1/stat").arg(pid));
  // The name in parentheses may hold blanks and parentheses: fields are counted after the last ")".
  const qsizetype close = stat.lastIndexOf(')');
  if (close < 0) return {};
  const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
  // Field 3 (the state) is the first after the name; the start time is field 22.
  return fields.size() > 19 ? QString::fromLatin1(fields.at(19)) : QString();
}

bool ownerAlive(const QVariantMap& owner) {
  bool ok = false;
  const qint64 pid = owner.value(kPidKey).toLongLong(&ok);
  if (!ok || pid <= 0) return false;
  const QString start = processStartTime(pid);
  return !start.isEmpty() && start == owner.value(kStartKey).toString();
}

bool otherMainApplicationRuns() {
  QList<qint64> running = platform::getAllProcessIDsWithName(kMainApplication);
  running.removeAll(qint64(::getpid()));
  return !running.isEmpty();
}

}  // namespace

QVariantMap ApplicationStatus::currentOwner() {
  const qint64 pid = ::getpid();
  return {{kPidKey, pid}, {kStartKey, processStartTime(pid)}};
}

bool ApplicationStatus::isOwnerAlive(const QVariantMap& owner) { return ownerAlive(owner); }

bool ApplicationStatus::setInteractiveBackupStatus(const QString& user, const Trace& trace) {
  const QVariantMap owner = currentOwner();
  return updateSharedDictionary(
      path(),
      [&](QVariantMap& map) {
        map.insert(kInteractiveKey, user);
        map.insert(kOwnerKey, owner);
        return true;
      },
      trace);
}

bool ApplicationStatus::clearStaleInteractiveStatus(const Trace& trace) {
  bool cleared = false;
  QString who;
  updateSharedDictionary(
      path(),
      [&](QVariantMap& map) {
        if (!map.contains(kInteractiveKey)) {
          // An owner without its status is a left-over too.
          return map.remove(kOwnerKey) > 0;
        }
        const auto owner = map.constFind(kOwnerKey);
        const bool alive = owner != map.cend() ? ownerAlive(owner->toMap()) : otherMainApplicationRuns();
        if (alive) return false;
        who = map.value(kInteractiveKey).toString();
        map.remove(kInteractiveKey);
        map.remove(kOwnerKey);
        cleared = true;
        return true;
      },
      trace);
  if (!cleared) return false;
  if (trace)
    trace(QStringLiteral("The backup of '%1' marked running by a program that has ended was cleared").arg(who));
  QFile::remove(CancelFile::path());
  return true;
}

bool ApplicationStatus::clearInteractiveBackupStatus(const Trace& trace) {
  return updateSharedDictionary(
      path(),
      [](QVariantMap& map) {
        const bool owner = map.remove(kOwnerKey) > 0;
        return map.remove(kInteractiveKey) > 0 || owner;
      },
      trace);
}

bool ApplicationStatus::isCDPRunning(const QString& user) {
  if (user.isEmpty()) return false;
  return readSharedDictionary(continuousBackupStatusPath()).value(QStringLiteral("CDP")).toString() == user;
}

bool ApplicationStatus::isDaemonJobFor(const QString& user) {
  if (user.isEmpty()) return false;
  return readSharedDictionary(path()).value(QStringLiteral("Schedule")).toString() == user || isCDPRunning(user);
}

QString ApplicationStatus::interactiveAccount(const Trace& trace) {
  clearStaleInteractiveStatus(trace);
  return readSharedDictionary(path()).value(kInteractiveKey).toString();
}

QVariantMap ApplicationStatus::cancelRequest(const QString& user) {
  return {{QStringLiteral("Account"), user}, {QStringLiteral("CancelFile"), CancelFile::path()}};
}

bool ApplicationStatus::isCancelRequestFor(const QVariantMap& request, const QString& user) {
  return !user.isEmpty() && request.value(QStringLiteral("Account")).toString() == user &&
         request.value(QStringLiteral("CancelFile")).toString() == CancelFile::path();
}

QString cancelFilePath(QLatin1String key) { return applicationFilePath(key, path_form::kFormatted); }

bool writeCancelFile(const QString& path, const char* value) {
  return platform::writeFileAtomically(path, QByteArray(value));
}

QString readCancelFile(const QString& path) { return QString::fromUtf8(platform::readWholeFile(path)); }

}  // namespace settings
