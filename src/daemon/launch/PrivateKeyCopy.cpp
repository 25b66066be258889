/*
 * Writes key bytes into a newly created owner-only file and ties the life of that file to an
 * object. create() prepares the folder, opens, writes and closes the file, then hands over the
 * object; the destructor unlinks the path. removeLeftovers() needs no object: it goes by the
 * folder's listing, for files whose destructor never ran.
 */
#include "daemon/launch/PrivateKeyCopy.h"

#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void setError(QString* error, const QString& text) {
  if (error) *error = text;
}

}  // namespace

std::unique_ptr<PrivateKeyCopy> PrivateKeyCopy::create(const QString& folder, const QString& fileName,
                                                       const QByteArray& key, QString* error) {
  if (folder.isEmpty() || fileName.isEmpty() || fileName.contains(QLatin1Char('/'))) {
    setError(error, QStringLiteral("no folder or file name for the key copy"));
    return nullptr;
  }
  // The chmod also narrows a folder that already existed with a wider mode, before any key byte is
  // written.
  if (!platform::makeDirectories(folder) || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0) {
    setError(error, QStringLiteral("the key folder %1 cannot be made owner-only").arg(folder));
    return nullptr;
  }
  const QString path = folder + QLatin1Char('/') + fileName;
  const QByteArray native = QFile::encodeName(path);
  // An existing name fails here, before the object exists, so the destructor cannot unlink a file
  // this call did not create.
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    setError(error, QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    return nullptr;
  }
  // From here on the object owns the file: a failed write removes it as well.
  std::unique_ptr<PrivateKeyCopy> copy(new PrivateKeyCopy(path));
  qsizetype written = 0;
  // A write may take fewer bytes than asked, so each pass goes on from the offset reached. An
  // empty key skips the loop and leaves an empty file.
  while (written < key.size()) {
    const ssize_t n = ::write(fd, key.constData() + written, size_t(key.size() - written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += n;
  }
  // Closed before the check so that a failed write does not leak the descriptor.
  const bool closed = ::close(fd) == 0;
  if (written != key.size() || !closed) {
    setError(error, QStringLiteral("%1: the key could not be written").arg(path));
    return nullptr;
  }
  return copy;
}

PrivateKeyCopy::~PrivateKeyCopy() { ::unlink(QFile::encodeName(path_).constData()); }

int PrivateKeyCopy::removeLeftovers(const QString& folder) {
  if (folder.isEmpty()) return 0;
  int removed = 0;
  const QDir dir(folder);
  // Subfolders are not listed and stay; a file that cannot be removed is not counted.
  for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
    if (QFile::remove(dir.filePath(name))) ++removed;
  return removed;
}
