/*
 * Keeps plain key text in hidden owner-only files while commands need them. writeSessionCopy
 * creates a file and notes its path in one mutex-guarded set; both removers take paths out again,
 * and isLiveCopy answers from it. The set lives in memory, so after a restart only
 * isSessionCopyName, which goes by the name's form, can recognise a leftover copy.
 */
#include "common/network/KeySessionFile.h"

#include "platform/Clock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>

namespace keyfiles {

namespace {

struct LiveCopies {
  QMutex mutex;
  QSet<QString> paths;
};

LiveCopies& liveCopies() {
  static LiveCopies copies;
  return copies;
}

// Copies are noted under their cleaned path, so a path spelt with a doubled slash or a "." part
// still finds its copy.
QString noted(const QString& path) { return QDir::cleanPath(path); }

}  // namespace

void removeSessionCopy(const QString& path) {
  if (path.isEmpty()) return;
  QFile::remove(path);
  LiveCopies& live = liveCopies();
  const QMutexLocker lock(&live.mutex);
  live.paths.remove(noted(path));
}

int removeAllSessionCopies() {
  LiveCopies& live = liveCopies();
  const QMutexLocker lock(&live.mutex);
  int removed = 0;
  for (const QString& path : std::as_const(live.paths))
    if (QFile::remove(path)) ++removed;
  live.paths.clear();
  return removed;
}

bool isLiveCopy(const QString& path) {
  if (path.isEmpty()) return false;
  LiveCopies& live = liveCopies();
  const QMutexLocker lock(&live.mutex);
  return live.paths.contains(noted(path));
}

bool isSessionCopyName(const QString& name) {
  // Matches ".2024-03-05-14-07-09_k.txt" and, with a number, ".2024-03-05-14-07-09-2_k.txt".
  static const QRegularExpression pattern(QStringLiteral("^\\.\\d{4}(-\\d{2}){5}(-\\d+)?_k\\.txt$"));
  return pattern.match(name).hasMatch();
}

QString writeSessionCopy(const QString& folder, const QString& key) {
  const QString stamp = platform::Clock::now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss"));
  for (int n = 0; n < 100; ++n) {
    const QString path = n == 0 ? QStringLiteral("%1/.%2_k.txt").arg(folder, stamp)
                                : QStringLiteral("%1/.%2-%3_k.txt").arg(folder, stamp).arg(n);
    QFile copy(path);
    // NewOnly fails on an existing file, so checking and claiming the name are one step; only a
    // taken name moves on to the next number.
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
      if (copy.exists()) continue;
      return QString();
    }
    const QByteArray data = key.toUtf8();
    // Writes are buffered, so a full disk may show only at the flush; a partial key is removed.
    if (copy.write(data) != data.size() || !copy.flush()) {
      copy.remove();
      return QString();
    }
    LiveCopies& live = liveCopies();
    const QMutexLocker lock(&live.mutex);
    live.paths.insert(noted(path));
    return path;
  }
  return QString();
}

}  // namespace keyfiles
