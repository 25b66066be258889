/*
 * Answers which paths a list of backup entries covers, and reads and writes that list as a
 * property list. Reading keeps three outcomes apart: a missing file gives an empty list, a usable
 * one its entries, and a damaged one nullopt, so a caller can tell damage from an empty set.
 */
#include "common/backupset/BackupSet.h"

#include "common/text/FilePath.h"
#include "platform/FileNames.h"
#include "platform/KeepAside.h"
#include "platform/PropertyList.h"

#include <sys/stat.h>

#include <algorithm>

namespace backupset {

bool BackupSet::isOnOtherVolume(const QString& path) const {
  // "/" is left out because it would cover every absolute path and make each one count as being on
  // another volume.
  return std::any_of(volumes_.begin(), volumes_.end(),
                     [&](const QString& v) { return v != QLatin1String("/") && filepath::covers(v, path); });
}

bool BackupSet::hasCoveringEntry(const QString& path) const {
  for (const QString& e : entries_) {
    if (!filepath::isBelow(path, e)) continue;
    // The search goes on instead of ending here, because a later entry on that volume may still
    // cover the path.
    if (e == QLatin1String("/") && isOnOtherVolume(path)) continue;
    return true;
  }
  return false;
}

bool BackupSet::hasEntryBelow(const QString& folder) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const QString& e) { return filepath::isBelow(e, folder); });
}

std::optional<QStringList> BackupSet::readFile(const QString& path, QString* error) {
  // A link that leads nowhere is a file that is there: it cannot be read.
  struct stat there;
  if (path.isEmpty() || ::lstat(platform::filenames::nativePath(path).constData(), &there) != 0) return QStringList();
  QString why;
  const QVariant stored = platform::plist::readFile(path, &why);
  if (stored.typeId() != QMetaType::QVariantList && stored.typeId() != QMetaType::QStringList) {
    if (error) *error = why.isEmpty() ? QStringLiteral("it holds no list of items") : why;
    return std::nullopt;
  }
  QStringList entries;
  // Empty strings are dropped, as are values that have no text form, for which toString gives an
  // empty string.
  for (const QVariant& entry : stored.toList())
    if (!entry.toString().isEmpty()) entries << entry.toString();
  return entries;
}

QString BackupSet::DamagedFile::describe(const QString& path) const {
  if (!keptAs.isEmpty())
    return QStringLiteral("The backup-set file %1 cannot be read (%2); kept as %3").arg(path, error, keptAs);
  return QStringLiteral("The backup-set file %1 cannot be read (%2) nor kept aside: %3").arg(path, error, moveError);
}

std::optional<QStringList> BackupSet::readFileKeepingDamagedAside(const QString& path, DamagedFile* damaged) {
  DamagedFile found;
  std::optional<QStringList> set = readFile(path, &found.error);
  // A valid empty list is still a value and leaves the file in place. The result stays nullopt
  // even after a successful move, but the next read then finds no file and gives an empty set.
  if (!set)
    platform::keepFileAsideWithoutReplacing(path, path + QStringLiteral(".corrupt"), &found.keptAs, &found.moveError);
  if (damaged) *damaged = found;
  return set;
}

bool BackupSet::writeFile(const QString& path, const QStringList& entries, QString* error) {
  // An empty path fails without setting `error`.
  if (path.isEmpty()) return false;
  return platform::plist::writeFile(path, entries, error);
}

}  // namespace backupset
