/*
 * Looks through /proc for one user's processes, matches each by its executable's file name or its
 * kernel-kept name, and can send the matches SIGTERM. Each look-up is a fresh scan; a process that
 * ends midway fails to open or resolve and simply does not match.
 */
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
  // readlink writes no terminating zero, so the length comes from its result.
  QByteArray path(target, n);
  static const QByteArray deleted(" (deleted)");
  // The kernel adds this suffix once a running program's file is removed or replaced, so
  // "/usr/bin/foo (deleted)" still yields "foo".
  if (path.endsWith(deleted)) path.chop(deleted.size());
  return baseName(path);
}

// The process name the kernel keeps ("comm"): the file name the program was started as (a
// link's own name), cut to kCommLength bytes. A command line, which any process may rewrite,
// is never read.
constexpr qsizetype kCommLength = 15;

QByteArray processName(const QByteArray& procDir) {
  QFile file(QString::fromLocal8Bit(procDir + "/comm"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QByteArray name = file.read(64);
  if (name.endsWith('\n')) name.chop(1);
  return name;
}

}  // namespace

QList<QByteArray> processFoldersOfUser(uid_t uid) {
  QList<QByteArray> folders;
  const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& entry : entries) {
    bool numeric = false;
    const qint64 pid = entry.toLongLong(&numeric);
    // Skips entries that are not processes, such as "/proc/sys".
    if (!numeric || pid <= 0) continue;
    const QByteArray procDir = QByteArray("/proc/") + entry.toLatin1();
    struct stat info {};
    if (::stat(procDir.constData(), &info) == 0 && info.st_uid == uid) folders.append(procDir);
  }
  return folders;
}

QList<qint64> getAllProcessIDsWithName(const QString& name) { return processIDsWithNameOfUser(name, ::geteuid()); }

QList<qint64> processIDsWithNameOfUser(const QString& name, uid_t uid) {
  QList<qint64> ids;
  const QByteArray wanted = QFile::encodeName(name);
  // An empty name must stop here: unreadable processes yield empty names and would all match it.
  if (wanted.isEmpty() || wanted.contains('/')) return ids;
  // The kernel-kept name is cut, so a wanted name over 15 bytes is compared with the executable
  // alone. The id is what follows the six characters of "/proc/".
  for (const QByteArray& procDir : processFoldersOfUser(uid))
    if (executableName(procDir) == wanted || (wanted.size() <= kCommLength && processName(procDir) == wanted))
      ids.append(procDir.mid(int(sizeof "/proc/") - 1).toLongLong());
  return ids;
}

void killAllProcessesWithName(const QString& name) {
  // Returns without waiting for the processes to end.
  for (const qint64 pid : getAllProcessIDsWithName(name)) ::kill(static_cast<pid_t>(pid), SIGTERM);
}

}  // namespace platform
