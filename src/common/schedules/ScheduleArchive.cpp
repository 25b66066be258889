#include "common/schedules/ScheduleArchive.h"

#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "platform/KeepAside.h"
#include "platform/KeyedArchive.h"
#include "platform/PropertyList.h"

#include <QFileInfo>

namespace {

// Unreadable: the file holds no archive. Failed: the file could not be read at all (no
// permission, an I/O error), so nothing is known about what it holds.
enum class ReadResult { Read, Missing, Unreadable, Failed };

ReadResult readItems(const QString& path, const QString& key, QList<VudizuvScheduleItem>* items, QString* reason) {
  if (path.isEmpty()) {
    *reason = QStringLiteral("no path");
    return ReadResult::Missing;
  }
  const QFileInfo info(path);
  if (!info.exists() && !info.isSymLink()) return ReadResult::Missing;  // a dangling link is there

  const QByteArray data = platform::readWholeFile(path, reason);
  if (data.isNull()) return ReadResult::Failed;
  const QVariant root = platform::plist::fromData(data, reason);
  if (!root.isValid()) return ReadResult::Unreadable;
  if (root.typeId() != QMetaType::QVariantMap) {
    *reason = QStringLiteral("the root is not a dictionary");
    return ReadResult::Unreadable;
  }
  const QVariantMap map = root.toMap();
  const auto it = map.constFind(key);
  if (it == map.cend()) return ReadResult::Read;  // an archive of something else: no items
  if (it->typeId() != QMetaType::QVariantList) {
    *reason = QStringLiteral("\"%1\" is not an array").arg(key);
    return ReadResult::Unreadable;
  }
  const QVariantList archived = it->toList();
  items->reserve(archived.size());
  for (qsizetype i = 0; i < archived.size(); ++i) {
    QString error;
    std::optional<VudizuvScheduleItem> item = VudizuvScheduleItem::initWithCoder(archived[i], &error);
    if (!item) {
      *reason = QStringLiteral("item %1: %2").arg(i).arg(error);
      return ReadResult::Unreadable;
    }
    items->append(std::move(*item));
  }
  return ReadResult::Read;
}

void traceUnreadable(const ArchiveTrace& trace, const QString& path, const QString& reason) {
  if (trace) trace(QStringLiteral("Cannot read the schedules archive %1: %2").arg(path, reason));
}

// Moves an unreadable archive out of the way of the next write, keeping it for inspection. Only
// a regular file is moved: a folder, a device or a link in the archive's place is left alone, and
// then nothing may be written there. True when the path is free for the write.
bool keepAside(const QString& path, const ArchiveTrace& trace) {
  const QString corrupt = archiveCorruptPath(path);
  QString error, keptAs;
  if (!platform::keepFileAsideWithoutReplacing(path, corrupt, &keptAs, &error)) {
    if (trace) trace(QStringLiteral("Cannot keep the unreadable schedules archive as %1: %2").arg(corrupt, error));
    return false;
  }
  if (trace) trace(QStringLiteral("Kept the unreadable schedules archive as %1").arg(keptAs));
  return true;
}

// Takes the archive's lock for one read-modify-write; false, with a line to `trace`, when
// another holder keeps it too long.
bool locked(const platform::FileLock& lock, const ArchiveTrace& trace) {
  if (lock.isLocked()) return true;
  if (trace) trace(QStringLiteral("Cannot lock the schedules archive: %1").arg(lock.error()));
  return false;
}

bool writeItems(const QList<VudizuvScheduleItem>& items, const QString& path, const QString& key,
                const ArchiveTrace& trace) {
  QVariantList archived;
  archived.reserve(items.size());
  for (const VudizuvScheduleItem& item : items) archived.append(item.encodeWithCoder());
  QString error;
  if (!platform::archive::writeRoot(path, key, archived, &error)) {
    if (trace) trace(QStringLiteral("Cannot write the schedules archive %1: %2").arg(path, error));
    return false;
  }
  return true;
}

}  // namespace

QString archiveLockPath(const QString& path) { return path + QStringLiteral(".lock"); }

QString archiveCorruptPath(const QString& path) { return path + QStringLiteral(".corrupt"); }

std::optional<QList<VudizuvScheduleItem>> initWithContentsOfArchivedFile(const QString& path, const QString& key,
                                                                         const ArchiveTrace& trace) {
  QList<VudizuvScheduleItem> items;
  QString reason;
  switch (readItems(path, key, &items, &reason)) {
    case ReadResult::Read:
      return items;
    case ReadResult::Missing:
      return std::nullopt;
    case ReadResult::Unreadable:
    case ReadResult::Failed:
      traceUnreadable(trace, path, reason);
      return std::nullopt;
  }
  return std::nullopt;
}

bool writeToArchivedFile(const QList<VudizuvScheduleItem>& items, const QString& path, const QString& key,
                         const ArchiveTrace& trace) {
  const platform::FileLock lock(archiveLockPath(path));
  if (!locked(lock, trace)) return false;
  QList<VudizuvScheduleItem> existing;
  QString reason;
  const ReadResult old = readItems(path, key, &existing, &reason);
  const bool damaged = old == ReadResult::Unreadable || old == ReadResult::Failed;
  if (damaged && !keepAside(path, trace)) return false;
  return writeItems(items, path, key, trace);
}

bool updateArchivedFile(const QString& path, const QString& key,
                        const std::function<void(QList<VudizuvScheduleItem>&)>& change, const ArchiveTrace& trace) {
  const platform::FileLock lock(archiveLockPath(path));
  if (!locked(lock, trace)) return false;
  QList<VudizuvScheduleItem> items;
  QString reason;
  switch (readItems(path, key, &items, &reason)) {
    case ReadResult::Read:
      break;
    case ReadResult::Missing:
      items.clear();
      break;
    case ReadResult::Unreadable:
      traceUnreadable(trace, path, reason);
      if (!keepAside(path, trace)) return false;
      items.clear();
      break;
    case ReadResult::Failed:
      // The archive may be whole: replacing it with this one change would drop every other job.
      traceUnreadable(trace, path, reason);
      return false;
  }
  if (change) change(items);
  return writeItems(items, path, key, trace);
}
