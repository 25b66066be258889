#include "platform/FileSystem.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

QString errnoText(const QString& what, const QString& path) {
  return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

bool writeAll(int fd, const QByteArray& data) {
  const char* p = data.constData();
  qsizetype left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= n;
  }
  return true;
}

void setError(QString* error, const QString& text) {
  if (error) *error = text;
}

}  // namespace

bool makeDirectories(const QString& path, QString* error) {
  if (path.isEmpty()) {
    setError(error, QStringLiteral("empty folder path"));
    return false;
  }
  const QString clean = QDir::cleanPath(QDir(path).absolutePath());
  QFileInfo info(clean);
  if (info.isDir()) return true;
  const QString parent = info.path();
  if (parent != clean && !makeDirectories(parent, error)) return false;
  const QByteArray native = QFile::encodeName(clean);
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
    setError(error, errnoText(QStringLiteral("cannot create folder"), clean));
    return false;
  }
  if (!QFileInfo(clean).isDir()) {
    setError(error, QStringLiteral("not a folder: %1").arg(clean));
    return false;
  }
  return true;
}

bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error) {
  if (path.isEmpty()) {
    setError(error, QStringLiteral("empty file path"));
    return false;
  }
  const QFileInfo info(path);
  if (!makeDirectories(info.absolutePath(), error)) return false;

  QByteArray tmpl = QFile::encodeName(info.absolutePath() + QLatin1Char('/') + QLatin1Char('.') +
                                      info.fileName() + QStringLiteral(".XXXXXX"));
  const int fd = ::mkstemp(tmpl.data());  // mkstemp creates the file 0600
  if (fd < 0) {
    setError(error, errnoText(QStringLiteral("cannot create temporary file for"), path));
    return false;
  }
  const bool written = writeAll(fd, data) && ::fsync(fd) == 0;
  const int savedErrno = errno;
  ::close(fd);
  if (!written) {
    ::unlink(tmpl.constData());
    errno = savedErrno;
    setError(error, errnoText(QStringLiteral("cannot write"), path));
    return false;
  }
  if (::rename(tmpl.constData(), QFile::encodeName(info.absoluteFilePath()).constData()) != 0) {
    setError(error, errnoText(QStringLiteral("cannot replace"), path));
    ::unlink(tmpl.constData());
    return false;
  }
  return true;
}

bool appendToFile(const QString& path, const QByteArray& data, QString* error) {
  if (path.isEmpty()) {
    setError(error, QStringLiteral("empty file path"));
    return false;
  }
  const QFileInfo info(path);
  if (!makeDirectories(info.absolutePath(), error)) return false;
  const int fd = ::open(QFile::encodeName(info.absoluteFilePath()).constData(),
                        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    setError(error, errnoText(QStringLiteral("cannot open"), path));
    return false;
  }
  const bool ok = writeAll(fd, data);
  if (!ok) setError(error, errnoText(QStringLiteral("cannot append to"), path));
  ::close(fd);
  return ok;
}

QByteArray readWholeFile(const QString& path, QString* error) {
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
    setError(error, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return {};
  }
  QByteArray data = file.readAll();
  if (data.isNull()) data = QByteArray("");
  return data;
}

}  // namespace platform
