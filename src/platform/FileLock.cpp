#include "platform/FileLock.h"

#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

FileLock::FileLock(const QString& lockPath) {
  if (lockPath.isEmpty()) {
    error_ = QStringLiteral("empty lock file path");
    return;
  }
  const QFileInfo info(lockPath);
  if (!makeDirectories(info.absolutePath(), &error_)) return;
  const QByteArray native = QFile::encodeName(info.absoluteFilePath());
  const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    error_ = QStringLiteral("cannot open lock file %1: %2")
                 .arg(lockPath, QString::fromLocal8Bit(std::strerror(errno)));
    return;
  }
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    error_ = QStringLiteral("cannot lock %1: %2")
                 .arg(lockPath, QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);
    return;
  }
  fd_ = fd;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor releases the lock
}

}  // namespace platform
