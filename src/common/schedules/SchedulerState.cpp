#include "common/schedules/SchedulerState.h"

#include "common/text/KVLocalizedString.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <fcntl.h>
#include <unistd.h>

QString SchedulerState::path() { return localizedPath(QStringLiteral("SchedulerState")); }

QString SchedulerState::lockPath(const QString& path) { return path + QStringLiteral(".lock"); }

std::optional<QString> SchedulerState::read(const QString& path) {
  if (path.isEmpty() || !QFileInfo::exists(path)) return std::nullopt;
  const QByteArray data = platform::readWholeFile(path);
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString text = decoder.decode(data);
  if (decoder.hasError()) return QString();
  return text;
}

namespace {

// A full disk has no room for a new copy of the file, but a value no longer than the one there
// fits the room the file already holds: written in place, an ended job is never left marked as
// running for every program to wait on.
bool overwriteInPlace(const QString& path, const QByteArray& bytes) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool written = ::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0) == bytes.size() &&
                       ::ftruncate(fd, bytes.size()) == 0 && ::fsync(fd) == 0;
  ::close(fd);
  return written;
}

}  // namespace

bool SchedulerState::update(const std::function<std::optional<QString>(const std::optional<QString>&)>& change,
                            const QString& path) {
  if (path.isEmpty()) return false;
  platform::FileLock lock(lockPath(path));
  if (!lock.isLocked()) return false;
  const std::optional<QString> next = change(read(path));
  if (!next) return true;
  const QByteArray bytes = next->toUtf8();
  if (platform::writeFileAtomically(path, bytes)) return true;
  return overwriteInPlace(path, bytes);
}

namespace {

// Runs `change` under the lock and tells whether it chose to write.
bool writeWhen(const QString& path,
               const std::function<std::optional<QString>(const std::optional<QString>&)>& change) {
  bool wrote = false;
  const bool ok = SchedulerState::update(
      [&](const std::optional<QString>& current) {
        std::optional<QString> next = change(current);
        wrote = next.has_value();
        return next;
      },
      path);
  return ok && wrote;
}

}  // namespace

bool SchedulerState::requestRunNow(bool createWhenMissing, const QString& path) {
  return writeWhen(path, [createWhenMissing](const std::optional<QString>& current) -> std::optional<QString> {
    if (current ? *current == kIdle : createWhenMissing) return kRunNow;
    return std::nullopt;
  });
}

bool SchedulerState::requestStop(const QString& path) {
  return writeWhen(path, [](const std::optional<QString>&) -> std::optional<QString> { return kStop; });
}

bool SchedulerState::clearRunRequest(const QString& path) {
  return writeWhen(path, [](const std::optional<QString>& current) -> std::optional<QString> {
    if (!current || *current == kRunNow) return kIdle;
    return std::nullopt;
  });
}
