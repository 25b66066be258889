#include "common/settings/SharedPropertyList.h"

#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "platform/PropertyList.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace settings {
namespace {

QVariantMap readDictionary(const QString& path, ReadState* state, QString* reason) {
  *state = ReadState::Unreadable;
  if (path.isEmpty()) {
    *reason = QStringLiteral("no path");
    return {};
  }
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
    if (errno == ENOENT) {
      *state = ReadState::Missing;
    } else {
      *reason = QString::fromLocal8Bit(std::strerror(errno));
    }
    return {};
  }
  if (!S_ISREG(info.st_mode)) {
    *reason = QStringLiteral("not a regular file");
    return {};
  }
  const QByteArray data = platform::readWholeFile(path, reason);
  if (data.isNull()) return {};
  if (data.trimmed().isEmpty()) {
    *state = ReadState::Missing;
    return {};
  }
  const QVariant root = platform::plist::fromData(data, reason);
  if (root.typeId() != QMetaType::QVariantMap) {
    if (root.isValid()) *reason = QStringLiteral("the root is not a dictionary");
    *state = ReadState::NotADictionary;
    return {};
  }
  *state = ReadState::Read;
  return root.toMap();
}

void traceLine(const Trace& trace, const QString& line) {
  if (trace) trace(line);
}

// Moves a regular file that holds no usable dictionary out of the way of the next write, keeping
// it for inspection; anything else in its place is left alone and not written over.
bool keepAside(const QString& path, const Trace& trace) {
  const QString corrupt = sharedCorruptPath(path);
  QString error;
  if (!platform::keepFileAside(path, corrupt, &error)) {
    traceLine(trace, QStringLiteral("Cannot keep %1 as %2: %3").arg(path, corrupt, error));
    return false;
  }
  traceLine(trace, QStringLiteral("Kept the unreadable file %1 as %2").arg(path, corrupt));
  return true;
}

}  // namespace

QString sharedLockPath(const QString& path) { return path + QStringLiteral(".lock"); }

QString sharedCorruptPath(const QString& path) { return path + QStringLiteral(".corrupt"); }

QVariantMap readSharedDictionary(const QString& path, ReadState* state) {
  ReadState local;
  QString reason;
  QVariantMap map = readDictionary(path, state ? state : &local, &reason);
  return map;
}

bool updateSharedDictionary(const QString& path, const std::function<bool(QVariantMap&)>& change, const Trace& trace) {
  if (path.isEmpty()) return false;
  const platform::FileLock lock(sharedLockPath(path));
  if (!lock.isLocked()) {
    traceLine(trace, QStringLiteral("Cannot lock %1: %2").arg(path, lock.error()));
    return false;
  }
  ReadState state;
  QString reason;
  QVariantMap map = readDictionary(path, &state, &reason);
  if (state == ReadState::Unreadable) {
    traceLine(trace, QStringLiteral("Cannot read %1: %2").arg(path, reason));
    return false;
  }
  const bool corrupt = state == ReadState::NotADictionary;
  if (corrupt) traceLine(trace, QStringLiteral("Cannot read %1: %2").arg(path, reason));
  if (!change || !change(map)) return true;
  if (corrupt && !keepAside(path, trace)) return false;
  QString error;
  if (!platform::plist::writeFile(path, map, &error)) {
    traceLine(trace, QStringLiteral("Cannot write %1: %2").arg(path, error));
    return false;
  }
  return true;
}

}  // namespace settings
