/*
 * Reads and changes a list of per-user dictionaries kept in one property-list file. The two update
 * functions hold the file's lock from the read to the write, so two updaters can't lose each
 * other's changes; read takes no lock itself. Both write only when something changed.
 */
#include "daemon/system/LogoutState.h"

#include "common/settings/SharedPropertyList.h"
#include "platform/FileLock.h"
#include "platform/PropertyList.h"

#include <QFileInfo>

namespace logoutstate {

QVariantList read(const QString& path) {
  // A missing file, an empty path and a root that is no array all give an empty list, so callers
  // need no separate check.
  if (path.isEmpty() || !QFileInfo::exists(path)) return {};
  const QVariant root = platform::plist::readFile(path);
  return root.typeId() == QMetaType::QVariantList ? root.toList() : QVariantList{};
}

QVariantMap entryFor(const QVariantList& entries, const QString& user) {
  for (const QVariant& entry : entries) {
    const QVariantMap map = entry.toMap();
    if (map.value(kUserName).toString() == user) return map;
  }
  return {};
}

bool updateEntry(const QString& path, const QString& user, const std::function<bool(QVariantMap& entry)>& change) {
  if (path.isEmpty()) return false;
  platform::FileLock lock(settings::sharedLockPath(path));
  if (!lock.isLocked()) return false;
  QVariantList entries = read(path);
  qsizetype at = -1;
  for (qsizetype i = 0; i < entries.size(); ++i)
    if (entries.at(i).toMap().value(kUserName).toString() == user) at = i;
  bool changed = false;
  if (at < 0) {
    entries.append(
        QVariantMap{{kBackupProgressState, false}, {kLoginState, false}, {kLogoutState, false}, {kUserName, user}});
    at = entries.size() - 1;
    changed = true;
  }
  // `change` works on a copy: if it answers false, its edits are dropped, though a newly added
  // entry is still written with its three false flags. An empty `change` is allowed and just makes
  // sure the entry exists.
  QVariantMap entry = entries.at(at).toMap();
  if (change && change(entry)) {
    entries[at] = entry;
    changed = true;
  }
  return !changed || platform::plist::writeFile(path, entries);
}

bool updateEntries(const QString& path, const std::function<bool(QVariantMap& entry)>& change) {
  // Returns before the lock is taken, as there is nothing to edit. Unlike in updateEntry, `change`
  // must be callable here.
  if (path.isEmpty() || !QFileInfo::exists(path)) return true;
  platform::FileLock lock(settings::sharedLockPath(path));
  if (!lock.isLocked()) return false;
  QVariantList entries = read(path);
  bool changed = false;
  for (QVariant& value : entries) {
    QVariantMap entry = value.toMap();
    if (change(entry)) {
      value = entry;
      changed = true;
    }
  }
  return !changed || platform::plist::writeFile(path, entries);
}

}  // namespace logoutstate
