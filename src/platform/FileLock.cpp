#include "platform/FileLock.h"

#include "platform/Clock.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

void FileLock::fail(Failure failure, const QString& error, int errorNumber) {
  failure_ = failure;
  error_ = error;
  if (errorNumber != 0) reason_ = QString::fromLocal8Bit(std::strerror(errorNumber));
}

FileLock::FileLock(const QString& lockPath, std::chrono::milliseconds wait) {
  if (lockPath.isEmpty()) {
    fail(Failure::Unusable, QStringLiteral("empty lock file path"), ENOENT);
    return;
  }
  const QFileInfo info(lockPath);
  QString folderError;
  if (!makeDirectories(info.absolutePath(), &folderError)) {
    const int reason = errno;
    fail(Failure::Unusable,
         QStringLiteral("cannot open lock file %1: %2 (%3)")
             .arg(lockPath, QString::fromLocal8Bit(std::strerror(reason)), folderError),
         reason);
    return;
  }
  const QByteArray native = QFile::encodeName(info.absoluteFilePath());
  const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int reason = errno;
    fail(Failure::Unusable,
         QStringLiteral("cannot open lock file %1: %2").arg(lockPath, QString::fromLocal8Bit(std::strerror(reason))),
         reason);
    return;
  }
  // flock has no timeout: try without blocking and pause between tries (0.5 ms, doubling up to
  // 5 ms, short enough that a holder that locks again and again still lets others in) until the
  // bound. The pauses go through the clock, so the bound is counted in its time. Only a lock
  // another holder keeps is waited for; any other refusal is the lock file's own.
  const qint64 boundUs = qint64(wait.count()) * 1000;
  qint64 waitedUs = 0;
  qint64 pauseUs = 500;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      const int reason = errno;
      fail(Failure::Unusable,
           QStringLiteral("cannot lock %1: %2").arg(lockPath, QString::fromLocal8Bit(std::strerror(reason))), reason);
      ::close(fd);
      return;
    }
    if (waitedUs >= boundUs) {
      fail(Failure::Held,
           QStringLiteral("cannot lock %1: another holder kept it for %2 ms").arg(lockPath).arg(waitedUs / 1000));
      ::close(fd);
      return;
    }
    const qint64 pause = std::min(pauseUs, boundUs - waitedUs);
    Clock::sleepMicroseconds(pause);
    waitedUs += pause;
    pauseUs = std::min<qint64>(pauseUs * 2, 5000);
  }
  fd_ = fd;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor releases the lock
}

}  // namespace platform
