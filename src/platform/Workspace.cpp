#include "platform/Workspace.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

QByteArray baseName(QByteArray path) {
  const qsizetype slash = path.lastIndexOf('/');
  return slash >= 0 ? path.mid(slash + 1) : path;
}

QByteArray executableName(const QByteArray& procDir) {
  char target[4096];
  const ssize_t n = ::readlink(QByteArray(procDir + "/exe").constData(), target, sizeof target - 1);
  if (n <= 0) return {};
  QByteArray path(target, n);
  static const QByteArray deleted(" (deleted)");
  if (path.endsWith(deleted)) path.chop(deleted.size());
  return baseName(path);
}

QByteArray startName(const QByteArray& procDir) {
  QFile file(QString::fromLocal8Bit(procDir + "/cmdline"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray cmdline = file.read(4096);
  const qsizetype end = cmdline.indexOf('\0');
  return baseName(end >= 0 ? cmdline.left(end) : cmdline);
}

}  // namespace

QList<QByteArray> processFoldersOfUser(uid_t uid) {
  QList<QByteArray> folders;
  const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& entry : entries) {
    bool numeric = false;
    const qint64 pid = entry.toLongLong(&numeric);
    if (!numeric || pid <= 0) continue;
    const QByteArray procDir = QByteArray("/proc/") + entry.toLatin1();
    struct stat info {};
    if (::stat(procDir.constData(), &info) == 0 && info.st_uid == uid) folders.append(procDir);
  }
  return folders;
}

QList<qint64> getAllProcessIDsWithName(const QString& name) {
  QList<qint64> ids;
  const QByteArray wanted = QFile::encodeName(name);
  if (wanted.isEmpty() || wanted.contains('/')) return ids;
  for (const QByteArray& procDir : processFoldersOfUser(::geteuid()))
    if (executableName(procDir) == wanted || startName(procDir) == wanted)
      ids.append(procDir.mid(int(sizeof "/proc/") - 1).toLongLong());
  return ids;
}

void killAllProcessesWithName(const QString& name) {
  for (const qint64 pid : getAllProcessIDsWithName(name)) ::kill(static_cast<pid_t>(pid), SIGTERM);
}

}  // namespace platform
