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

void FileLock::unusable(const QString& what, int errorNumber, const QString& detail) {
  failure_ = Failure::Unusable;
  reason_ = QString::fromLocal8Bit(std::strerror(errorNumber));
  error_ = what + QStringLiteral(": ") + reason_;
  if (!detail.isEmpty()) error_ += QStringLiteral(" (%1)").arg(detail);
}

FileLock::FileLock(const QString& lockPath, std::chrono::milliseconds wait) {
  if (lockPath.isEmpty()) {
    unusable(QStringLiteral("empty lock file path"), ENOENT);
    return;
  }
  const QFileInfo info(lockPath);
  QString folderError;
  if (!makeDirectories(info.absolutePath(), &folderError)) {
    const int error = errno;  // taken before any text is built
    unusable(QStringLiteral("cannot open lock file %1").arg(lockPath), error, folderError);
    return;
  }
  const QByteArray native = QFile::encodeName(info.absoluteFilePath());
  const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    unusable(QStringLiteral("cannot open lock file %1").arg(lockPath), error);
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
      const int error = errno;
      unusable(QStringLiteral("cannot lock %1").arg(lockPath), error);
      ::close(fd);
      return;
    }
    if (waitedUs >= boundUs) {
      failure_ = Failure::Held;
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
