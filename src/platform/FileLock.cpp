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

FileLock::FileLock(const QString& lockPath, std::chrono::milliseconds wait) {
  if (lockPath.isEmpty()) {
    error_ = QStringLiteral("empty lock file path");
    return;
  }
  const QFileInfo info(lockPath);
  if (!makeDirectories(info.absolutePath(), &error_)) return;
  const QByteArray native = QFile::encodeName(info.absoluteFilePath());
  const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    error_ = QStringLiteral("cannot open lock file %1: %2").arg(lockPath, QString::fromLocal8Bit(std::strerror(errno)));
    return;
  }
  // flock has no timeout: try without blocking and pause between tries (0.5 ms, doubling up to
  // 5 ms, short enough that a holder that locks again and again still lets others in) until the
  // bound. The pauses go through the clock, so the bound is counted in its time.
  const qint64 boundUs = qint64(wait.count()) * 1000;
  qint64 waitedUs = 0;
  qint64 pauseUs = 500;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      error_ = QStringLiteral("cannot lock %1: %2").arg(lockPath, QString::fromLocal8Bit(std::strerror(errno)));
      ::close(fd);
      return;
    }
    if (waitedUs >= boundUs) {
      error_ = QStringLiteral("cannot lock %1: another holder kept it for %2 ms").arg(lockPath).arg(waitedUs / 1000);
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
