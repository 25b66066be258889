#include "platform/FileSystem.h"
#include "platform/KeepAside.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// Appends all of `data` to `fd` (opened with O_APPEND), or leaves the file as it was: a write cut
// short (a full disk) takes back the bytes it had written, so a reader never meets half a line.
// Only bytes that are still the file's last ones are taken back: what another process appended
// after them stays whole.
bool appendAll(int fd, const QByteArray& data) {
  const char* p = data.constData();
  qsizetype left = data.size();
  off_t firstByte = -1, end = -1;  // where this call's bytes lie, while they lie in one piece
  bool onePiece = true;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      const int savedErrno = errno;
      struct stat st {};
      if (firstByte >= 0 && onePiece && ::fstat(fd, &st) == 0 && st.st_size == end) {
        while (::ftruncate(fd, firstByte) != 0 && errno == EINTR) {
        }
      }
      errno = savedErrno;
      return false;
    }
    // With O_APPEND each piece lands at the end of the file as it is then: the pieces lie in one
    // run of bytes unless another process appended between two of them.
    const off_t after = ::lseek(fd, 0, SEEK_CUR);
    if (after < 0 || (firstByte >= 0 && after - n != end)) onePiece = false;
    if (firstByte < 0) firstByte = after - n;
    end = after;
    p += n;
    left -= n;
  }
  return true;
}

QString kindOfNonRegularFile(mode_t mode) {
  if (S_ISDIR(mode)) return QStringLiteral("a folder");
  if (S_ISLNK(mode)) return QStringLiteral("a link");
  if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("a device");
  if (S_ISFIFO(mode)) return QStringLiteral("a pipe");
  if (S_ISSOCK(mode)) return QStringLiteral("a socket");
  return QStringLiteral("not a regular file");
}

void setError(QString* error, const QString& text) {
  if (error) *error = text;
}

std::mutex fullDiskMutex;
std::function<bool(const QString&)> fullDisk;

bool fullDiskForTesting(const QString& path) {
  std::lock_guard<std::mutex> lock(fullDiskMutex);
  return fullDisk && fullDisk(path);
}

}  // namespace

void setFullDiskForTesting(std::function<bool(const QString& path)> full) {
  std::lock_guard<std::mutex> lock(fullDiskMutex);
  fullDisk = std::move(full);
}

bool makeDirectories(const QString& path, QString* error) {
  if (path.isEmpty()) {
    setError(error, QStringLiteral("empty folder path"));
    errno = ENOENT;
    return false;
  }
  const QString clean = QDir::cleanPath(QDir(path).absolutePath());
  QFileInfo info(clean);
  if (info.isDir()) return true;
  const QString parent = info.path();
  if (parent != clean && !makeDirectories(parent, error)) return false;
  const QByteArray native = QFile::encodeName(clean);
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
    const int reason = errno;
    setError(error, errnoText(QStringLiteral("cannot create folder"), clean));
    errno = reason;
    return false;
  }
  if (!QFileInfo(clean).isDir()) {
    setError(error, QStringLiteral("not a folder: %1").arg(clean));
    errno = ENOTDIR;
    return false;
  }
  return true;
}

bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error) {
  return writeFileAtomically(path, data, Durability::Synced, error);
}

bool writeFileAtomically(const QString& path, const QByteArray& data, Durability durability, QString* error) {
  if (path.isEmpty()) {
    setError(error, QStringLiteral("empty file path"));
    return false;
  }
  const QFileInfo info(path);
  if (!makeDirectories(info.absolutePath(), error)) return false;

  QByteArray tmpl = QFile::encodeName(info.absolutePath() + QLatin1Char('/') + QLatin1Char('.') + info.fileName() +
                                      QStringLiteral(".XXXXXX"));
  const int fd = ::mkstemp(tmpl.data());  // mkstemp creates the file 0600
  if (fd < 0) {
    setError(error, errnoText(QStringLiteral("cannot create temporary file for"), path));
    return false;
  }
  bool written = writeAll(fd, data) && (durability == Durability::Unsynced || ::fsync(fd) == 0);
  if (written && fullDiskForTesting(path)) {
    written = false;
    errno = ENOSPC;
  }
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

namespace {

// Files appended to stay open: a run appends a line or two per file it sends to the same few
// logs, and opening a log (and making sure of its folders) for each line cost far more than
// writing the line. An open file is used only while its path still names it (the same device
// and inode): a log removed, replaced or moved away meanwhile is opened again at its path, so
// every line lands where a reader of the path looks. Lines are written at once, never held in
// this program: a reader sees each line as soon as its call returned, and a crash loses none.
struct AppendFile {
  QString path;
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  AppendFile() = default;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile() {
    if (fd >= 0) ::close(fd);
  }
};

// At most this many files are kept open; the one used longest ago is closed first.
constexpr size_t kOpenAppendFiles = 8;
std::mutex appendFilesMutex;
std::vector<std::shared_ptr<AppendFile>> appendFiles;  // the one used last at the end

std::shared_ptr<AppendFile> appendFileFor(const QString& path, QString* error) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  const QByteArray name = QFile::encodeName(absolute);
  struct stat at {};
  const bool exists = ::stat(name.constData(), &at) == 0;
  {
    std::lock_guard lock(appendFilesMutex);
    for (auto it = appendFiles.begin(); it != appendFiles.end(); ++it) {
      if ((*it)->path != absolute) continue;
      std::shared_ptr<AppendFile> file = *it;
      appendFiles.erase(it);
      if (!exists || at.st_dev != file->device || at.st_ino != file->inode) break;  // not the file at the path now
      appendFiles.push_back(file);
      return file;
    }
  }
  if (!exists && !makeDirectories(QFileInfo(absolute).absolutePath(), error)) return nullptr;
  auto file = std::make_shared<AppendFile>();
  file->path = absolute;
  file->fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  struct stat opened {};
  if (file->fd < 0 || ::fstat(file->fd, &opened) != 0) {
    setError(error, errnoText(QStringLiteral("cannot open"), path));
    return nullptr;
  }
  file->device = opened.st_dev;
  file->inode = opened.st_ino;
  std::lock_guard lock(appendFilesMutex);
  appendFiles.push_back(file);
  if (appendFiles.size() > kOpenAppendFiles) appendFiles.erase(appendFiles.begin());
  return file;
}

}  // namespace

bool appendToFile(const QString& path, const QByteArray& data, QString* error) {
  if (path.isEmpty()) {
    setError(error, QStringLiteral("empty file path"));
    return false;
  }
  // Held while it is written to: a file closed meanwhile by another thread's eviction closes
  // once this write is done.
  const std::shared_ptr<AppendFile> file = appendFileFor(path, error);
  if (!file) return false;
  const bool ok = appendAll(file->fd, data);
  if (!ok) setError(error, errnoText(QStringLiteral("cannot append to"), path));
  return ok;
}

void closeAppendedFiles() {
  std::lock_guard lock(appendFilesMutex);
  appendFiles.clear();
}

QByteArray readWholeFile(const QString& path, QString* error) {
  if (path.isEmpty()) {
    setError(error, QStringLiteral("cannot read an empty file path"));
    return {};
  }
  // Opened without blocking and checked before reading: a pipe or a device at the path would
  // otherwise block the reader or never end.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    setError(error, errnoText(QStringLiteral("cannot read"), path));
    return {};
  }
  struct stat st {};
  const bool examined = ::fstat(fd, &st) == 0;
  if (!examined || !S_ISREG(st.st_mode)) {
    setError(error, examined ? QStringLiteral("cannot read %1: it is %2").arg(path, kindOfNonRegularFile(st.st_mode))
                             : errnoText(QStringLiteral("cannot examine"), path));
    ::close(fd);
    return {};
  }
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    setError(error, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    ::close(fd);
    return {};
  }
  QByteArray data = file.readAll();
  if (data.isNull()) data = QByteArray("");
  return data;
}

QString nonRegularFileAt(const QString& path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode)) return {};
  return kindOfNonRegularFile(st.st_mode);
}

namespace {

// Only a regular file is kept aside: a link, a folder or a device at the path is left alone.
bool isRegularFileToKeepAside(const QByteArray& native, const QString& path, QString* error) {
  struct stat st {};
  if (::lstat(native.constData(), &st) != 0) {
    setError(error, errnoText(QStringLiteral("cannot examine"), path));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    setError(error, QStringLiteral("%1 is %2: left alone").arg(path, kindOfNonRegularFile(st.st_mode)));
    return false;
  }
  return true;
}

}  // namespace

bool keepFileAside(const QString& path, const QString& aside, QString* error) {
  const QByteArray native = QFile::encodeName(path);
  if (!isRegularFileToKeepAside(native, path, error)) return false;
  const QByteArray asideNative = QFile::encodeName(aside);
  if (::rename(native.constData(), asideNative.constData()) != 0) {
    setError(error, errnoText(QStringLiteral("cannot move aside"), path));
    return false;
  }
  // It may hold secrets, whatever mode an older program gave it.
  ::chmod(asideNative.constData(), 0600);
  return true;
}

bool keepFileAsideWithoutReplacing(const QString& path, const QString& aside, QString* keptAs, QString* error) {
  const QByteArray native = QFile::encodeName(path);
  if (!isRegularFileToKeepAside(native, path, error)) return false;
  for (int n = 0; n < 10000; ++n) {
    const QString candidate = n == 0 ? aside : QStringLiteral("%1.%2").arg(aside).arg(n);
    const QByteArray asideNative = QFile::encodeName(candidate);
    // The kernel refuses the rename when the name is taken, so two programs keeping copies at
    // the same moment never replace each other's.
    bool moved = ::renameat2(AT_FDCWD, native.constData(), AT_FDCWD, asideNative.constData(), RENAME_NOREPLACE) == 0;
    // A file system without no-replace renames: a hard link fails on a taken name.
    if (!moved && (errno == EINVAL || errno == ENOSYS) && ::link(native.constData(), asideNative.constData()) == 0) {
      ::unlink(native.constData());
      moved = true;
    }
    if (moved) {
      ::chmod(asideNative.constData(), 0600);
      if (keptAs) *keptAs = candidate;
      return true;
    }
    if (errno != EEXIST) {
      setError(error, errnoText(QStringLiteral("cannot move aside"), path));
      return false;
    }
  }
  setError(error, QStringLiteral("no free name to keep %1 aside").arg(path));
  return false;
}

}  // namespace platform
