#pragma once
// The schedules archive: the one file in which all four programs keep every account's scheduled
// jobs. A keyed archive (platform/KeyedArchive.h) whose root dictionary holds, under "Schedules",
// the array of archived VudizuvScheduleItem dictionaries.
//
// The file holds scrambled passwords and the paths the daemon acts on, so it is written
// owner-only (0600), atomically. Programs change it only through updateArchivedFile(), which
// holds an advisory lock on "<archive>.lock" from the read to the write, so one program's change
// (a daemon status update, say) is never lost to another's save made from an older read.
#include "common/schedules/VudizuvScheduleItem.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

inline const QString kSchedulesKey = QStringLiteral("Schedules");

// Where the archive functions write a line about an archive they cannot read: the calling
// program's trace log (KVLogger::logDaemonTrace, ...). May be empty.
using ArchiveTrace = std::function<void(const QString& line)>;

// The items archived under `key` in the file at `path`:
// - nullopt when the file does not exist;
// - nullopt, with a line to `trace`, when it exists but is not such an archive (not a property
//   list, truncated, the value under `key` not an array of items);
// - an empty list when the archive holds nothing under `key`.
std::optional<QList<VudizuvScheduleItem>> initWithContentsOfArchivedFile(const QString& path, const QString& key,
                                                                         const ArchiveTrace& trace = {});

// Writes `items` as the whole archive, {key: items}, atomically and owner-only, under the
// archive's lock like updateArchivedFile. An unreadable file at `path` is first kept aside as
// "<path>.corrupt" (a copy kept earlier stays: the later one goes to the first free
// "<path>.corrupt.1", "<path>.corrupt.2", ...; common/schedules/KeptAsideArchives.h tells the user),
// so the write never destroys what could still be recovered by hand. Only a regular file is kept aside: a folder, a
// device, a pipe or a link in the archive's place is left alone, traced, and nothing is written. True when the write
// succeeded.
bool writeToArchivedFile(const QList<VudizuvScheduleItem>& items, const QString& path, const QString& key,
                         const ArchiveTrace& trace = {});

// The one read-modify-write of the archive: under the archive's lock, reads the items (none when
// the file is missing or holds no archive, which is kept aside first), lets `change` edit them
// and writes them back. A file that exists but cannot be read at all (no permission, an I/O
// error, not a regular file) is left alone and nothing is written. The lock is waited for at
// most platform::FileLock::kDefaultWait; a lock not got is traced. True when the lock was taken
// and the write succeeded.
bool updateArchivedFile(const QString& path, const QString& key,
                        const std::function<void(QList<VudizuvScheduleItem>&)>& change, const ArchiveTrace& trace = {});

// "<path>.lock", the lock file of an archive, and "<path>.corrupt", where an unreadable archive
// is kept.
QString archiveLockPath(const QString& path);
QString archiveCorruptPath(const QString& path);
