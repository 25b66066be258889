/*
 * Keeps the entries of a backup set, their known sizes and the tick states in step with each other
 * and with the folders on disk. Entries and sizes change only through change(), which signals
 * other threads and takes the lock; tick states have no lock and are read or recorded by path only
 * after settle(). Entries answer what is covered, and the follow and update methods derive states
 * from them and from folder listings. save() writes the set itself but hands the check list to a
 * writer thread. No editing method marks the model modified, so without a call to setModified() a
 * later save() writes nothing.
 */
#include "app/local/LocalSetModel.h"

#include "app/views/FileSorting.h"
#include "common/logs/KVLogger.h"
#include "common/text/FilePath.h"
#include "common/text/StringExtensions.h"
#include "platform/FileNames.h"

#include <algorithm>

namespace fn = platform::filenames;

LocalSetModel::LocalSetModel(Files files) : files_(std::move(files)) {}

template <typename Change>
void LocalSetModel::change(Change change) {
  // Raised before the lock is asked for, so a loop that holds the lock can already see it and give
  // way. The lock is not recursive: a change started from inside another one would deadlock.
  changing_ = true;
  {
    QMutexLocker lock(&lock_);
    change();
  }
  changing_ = false;
}

QStringList LocalSetModel::entriesCopy() const {
  QMutexLocker lock(&lock_);
  return set_.entries();
}

bool LocalSetModel::hasEntryDirectlyIn(const QString& folder) const {
  if (!fn::isFolder(folder)) return false;
  const QStringList& entries = set_.entries();
  return std::any_of(entries.begin(), entries.end(),
                     [&](const QString& e) { return e != folder && parentPath(e) == folder; });
}

bool LocalSetModel::hasEntryAtOrBelow(const QString& folder) const {
  const QStringList& entries = set_.entries();
  return std::any_of(entries.begin(), entries.end(), [&](const QString& e) { return isAtOrInsideFolder(folder, e); });
}

void LocalSetModel::append(const QString& path) {
  if (path.isEmpty() || isEntry(path)) return;
  change([&] { set_.entries().append(path); });
}

void LocalSetModel::remove(const QString& path) {
  change([&] { set_.entries().removeAll(path); });
  removeSize(path);
}

void LocalSetModel::removeBelow(const QString& path) {
  // remove() alters the live list, so the loops walk a copy that keeps the old contents.
  const QStringList copy = set_.entries();
  if (isEntry(QStringLiteral("/")) && !isOnOtherVolume(path)) {
    for (const QString& e : copy)
      if (e != QLatin1String("/") && !isOnOtherVolume(e)) remove(e);
    return;
  }
  for (const QString& e : copy)
    if (isChildOfFolder(path, e)) remove(e);
}

void LocalSetModel::setEntries(QStringList entries) {
  change([&] { set_.entries() = std::move(entries); });
}

void LocalSetModel::sortEntries() {
  change([&] { filesorting::sortLocalFilesAndFolder(set_.entries(), QString()); });
}

void LocalSetModel::keepEntries(const std::function<bool(const QString&)>& keep) {
  QStringList kept;
  for (const QString& e : set_.entries())
    if (keep(e)) kept << e;
  setEntries(std::move(kept));
}

bool LocalSetModel::takesSplitEntry(const QString& path) {
  const QString name = lastPathComponent(path);
  // Only a recorded "0" keeps a path out on account of its state; a path with no record gives an
  // empty text and is taken.
  return name != kTimeMachineFolder && !name.startsWith(QLatin1Char('.')) && !isOSFile(path, volumes()) &&
         stateOf(path) != QLatin1String("0") && !(parentPath(path) == QLatin1String("/") && isOnOtherVolume(path));
}

void LocalSetModel::splitCoveringEntries(const QString& path, const std::function<void(const QString&)>& leftOut) {
  QStringList chain;
  // Builds the path's folders from the top down; "/" ends the walk explicitly. For /A/B/c the
  // chain is /, /A, /A/B, /A/B/c.
  for (QString a = path; !a.isEmpty(); a = (a == QLatin1String("/") ? QString() : parentPath(a))) chain.prepend(a);
  const bool onOtherVolume = isOnOtherVolume(path);
  // Top-down order lets one split feed the next. With /A as the entry, its names including /A/B
  // become entries, then /A/B is found to be an entry and split too. The path itself ends the
  // chain: recorded "0" beforehand it gets no entry and the splitting stops above it, otherwise it
  // would be split as well.
  for (const QString& a : chain) {
    if (!isEntry(a) || (a == QLatin1String("/") && onOtherVolume)) continue;
    // A folder that gives no listing has no names to hand entries to, so its entry is just
    // removed.
    for (const QString& name : fn::entries(a).value_or(QStringList())) {
      const QString an = filepath::child(a, name);
      if (!takesSplitEntry(an)) {
        leftOut(an);
        continue;
      }
      append(an);
      record(an, 1);
    }
    remove(a);
    record(a, 0);
  }
}

// ---- The check list ---------------------------------------------------------------------------

QString LocalSetModel::stateOf(const QString& path) {
  settle(path);
  return checkList_.value(path);
}

bool LocalSetModel::isRecorded(const QString& path) {
  settle(path);
  return checkList_.contains(path);
}

void LocalSetModel::record(const QString& path, int state) {
  if (path.isEmpty()) return;
  // Settling comes first, or a hand-down still running above the path could later write over the
  // state recorded here.
  settle(path);
  checkList_.record(path, state);
}

void LocalSetModel::forget(const QString& path) {
  settle(path);
  checkList_.remove(path);
}

// ---- The check list in step with the set and the folders on disk ------------------------------

void LocalSetModel::followPlace(const QString& s, bool showHidden) {
  if (s != QLatin1String("/") && !isOnOtherVolume(s)) {
    if (parentPath(s) == QLatin1String("/")) {
      if (stateOf(QStringLiteral("/")) == QLatin1String("1")) record(s, 1);
    } else {
      // Climbs from the nearest folder and stops at the first one that decides the state; a folder
      // that does not is passed over, and "/" is never asked.
      for (QString a = parentPath(s); a != QLatin1String("/") && !a.isEmpty(); a = parentPath(a)) {
        const QString state = stateOf(a);
        if (state == QLatin1String("1") || isEntry(a)) {
          if (isEntry(s) || hasCoveringEntry(s)) {
            record(s, 1);
            break;
          }
        } else if (state == QLatin1String("-1")) {
          if (stateOf(s) == QLatin1String("0") && !isEntry(a) && !hasCoveringEntry(s)) {
            record(s, 0);
            updateChildNodesOfUncheckedFiles(s);
            break;
          }
        }
      }
    }
  }
  if (!isOnOtherVolume(s)) {
    if (lastPathComponent(s) == kTimeMachineFolder) updateNodeCheckList(s, showHidden);
    updateRootFileNodes(s, showHidden);
  }
}

void LocalSetModel::followHome(const QString& home, bool showHidden) {
  // Runs from the bottom up, because each folder's state is counted from the states already
  // recorded for its names.
  updateNodeCheckList(home, showHidden);
  updateNodeCheckList(parentPath(home), showHidden);
  updateNodeCheckList(QStringLiteral("/"), showHidden);
}

void LocalSetModel::updateRootFileNodes(const QString& folder, bool showHidden) {
  if (isOnOtherVolume(folder)) return;
  for (const QString& name : fn::entries(folder).value_or(QStringList())) {
    const QString p = filepath::child(folder, name);
    if (isEntry(p) || hasCoveringEntry(p)) {
      // Entries are checked before recorded states, so a stale "-1" on a covered name becomes "1".
      // An entry deeper than one level, such as /A/B/c seen from /A, shows only through a "-1"
      // already recorded for /A.
      record(p, 1);
    } else if (hasEntryDirectlyIn(p) || stateOf(p) == QLatin1String("-1")) {
      record(p, -1);
    } else {
      record(p, 0);
      if (!showHidden && fn::isFolder(p) && !isOSFile(p, volumes())) updateChildNodesOfUncheckedFiles(p);
    }
  }
}

void LocalSetModel::updateNodeCheckList(const QString& folder, bool showHidden) {
  const QStringList e = getUpdatedFiles(folder, showHidden);
  // With no names n would be 0, and both the ticked and the unticked test below would hold.
  if (e.isEmpty()) return;
  const qsizetype n = e.size();
  // t counts covered names and u unticked or unrecorded ones; a partly ticked name counts in
  // neither. Of 5 names, 2 covered and 3 unticked give t = 2, u = 3, so "-1"; 4 unticked and 1
  // partly ticked give u = 4, also "-1".
  qsizetype t = 0, u = 0;
  if (isEntry(folder)) {
    t = n;
  } else if (isEmpty()) {
    u = n;
  } else {
    for (const QString& name : e) {
      const QString p = filepath::child(folder, name);
      if (!isRecorded(p)) {
        ++u;
      } else if (isEntry(p) || hasCoveringEntry(p)) {
        ++t;
      } else if (stateOf(p) == QLatin1String("0")) {
        ++u;
      }
    }
  }
  if (t != n && u != n) record(folder, -1);
  if (t == n) record(folder, 1);
  // A folder already recorded "1" keeps that state even when u equals n.
  if (stateOf(folder) != QLatin1String("1") && u == n) {
    record(folder, 0);
    updateChildNodesOfUncheckedFiles(folder);
  }
}

QStringList LocalSetModel::getUpdatedFiles(const QString& folder, bool showHidden) {
  const QStringList names = fn::entries(folder).value_or(QStringList());
  // Runs before system items are filtered out, so their names are recorded ticked too, even when
  // they are not returned.
  if (stateOf(folder) == QLatin1String("1") && fn::isFolder(folder)) {
    for (const QString& name : names) {
      const QString p = filepath::child(folder, name);
      if (stateOf(p) != QLatin1String("1") && !name.startsWith(QLatin1Char('.'))) record(p, 1);
    }
  }
  if (showHidden) return names;
  QStringList out;
  for (const QString& name : names)
    if (!isOSFile(filepath::child(folder, name), volumes())) out << name;
  return out;
}

// Goes one level down only; deeper states and sizes stay as they are.
void LocalSetModel::updateChildNodesOfUncheckedFiles(const QString& folder) {
  for (const QString& name : fn::entries(folder).value_or(QStringList())) {
    const QString p = filepath::child(folder, name);
    record(p, 0);
    removeSize(p);
  }
}

// ---- The sizes --------------------------------------------------------------------------------

void LocalSetModel::changeSizes(const std::function<void(QHash<QString, QVariant>&)>& changeOf) {
  // The callback runs with the lock held, so it must not call entriesCopy() or any method that
  // goes through change().
  change([&] { changeOf(sizes_); });
}

void LocalSetModel::removeSize(const QString& path) {
  change([&] { sizes_.remove(path); });
}

void LocalSetModel::clearSizes() {
  change([&] { sizes_.clear(); });
}

void LocalSetModel::clear() {
  // Both are cleared under one lock, so no other thread sees sizes left over without their
  // entries.
  change([&] {
    set_.entries().clear();
    sizes_.clear();
  });
  checkList_.clear();
}

// ---- The files --------------------------------------------------------------------------------

void LocalSetModel::read(bool checkList, bool set) {
  if (checkList) {
    // A missing or unreadable check list starts empty, so later ticks are still recorded.
    checkList_.clear();
    checklistWriter_.wait();  // a list still being written is read as written
    checkList_ = backupset::CheckList::readFile(files_.checkList());
  }
  if (set) {
    backupset::BackupSet::DamagedFile damaged;
    const std::optional<QStringList> entries =
        backupset::BackupSet::readFileKeepingDamagedAside(files_.set(), &damaged);
    if (!entries) damagedSetFile_ = damaged;
    setEntries(entries.value_or(QStringList()));
  }
}

bool LocalSetModel::save(bool loggedOut, bool statesPending) {
  // An unmodified model answers true even when the set is empty.
  if (!modified_) return true;
  modified_ = false;
  if (!checkList_.isEmpty() || !loggedOut || statesPending) {
    // Written once every row has its state handed down.
    checkListSaveWanted_ = true;
    if (!statesPending) saveCheckList();
  }
  const QString setPath = files_.set();
  KVLogger::logInteractiveTrace(QStringLiteral("BS Path:%1  ").arg(setPath));
  // For dragged items the set's file is left alone, and the answer depends on the dragged paths
  // instead.
  if (dragged_) {
    KVLogger::logInteractiveTrace(QStringLiteral("BSCount3:%1  ").arg(draggedPaths_.size()));
    return !draggedPaths_.isEmpty();
  }
  if (!isEmpty()) {
    backupset::BackupSet::writeFile(setPath, entries());
    KVLogger::logInteractiveTrace(QStringLiteral("BSCount1:%1  ").arg(entries().size()));
    return true;
  }
  if (loggedOut) return true;
  backupset::BackupSet::writeFile(setPath, QStringList());
  KVLogger::logInteractiveTrace(QStringLiteral("BSCount2:%1  ").arg(0));
  return false;
}

void LocalSetModel::statesSettled() {
  // Does nothing unless a save is waiting, so it may be called after any hand-down.
  if (checkListSaveWanted_) saveCheckList();
}

void LocalSetModel::saveCheckList() {
  checkListSaveWanted_ = false;
  // Written on the writer's thread: a list of every loaded row takes long to write.
  const QString path = files_.checkList();
  if (!path.isEmpty()) checklistWriter_.save(path, checkList_.states());
}

QString LocalSetModel::writeSetForJob(bool loggedOut) {
  const QString path = files_.set();
  KVLogger::logInteractiveTrace(
      QStringLiteral("SBSP:%1 BSC:%2  F:%3").arg(path).arg(entries().size()).arg(loggedOut ? 1 : 0));
  if (path.isEmpty()) return path;
  // Writes whether or not the model is modified and leaves that mark standing, so a later save()
  // still writes.
  if (!isEmpty() || !loggedOut) backupset::BackupSet::writeFile(path, entries());
  return path;
}
