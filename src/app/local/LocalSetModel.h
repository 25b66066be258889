#pragma once
// The main application's backup set in memory: the set's entries (kept minimal, with the mounted
// volumes that decide what "/" covers), the check list of tick states, the size known of each
// entry, whether anything changed since the files were written, and the rules of what is
// written when. The local side (LocalBackupSet) owns one and drives it from its outline and
// tables; nothing here knows a widget or a row.
//
// Threads: everything runs on the main thread, except entriesCopy() and the size table, which
// the size loops read under the set's lock, and isChanging(), which tells them to stop while a
// change is under way.
//
// The check list may lag behind the outline: a tick on a large folder hands its state down to the
// rows below it a slice at a time. The settle hook is called with a path before its state is read
// or changed here, so that a hand-down above it is finished first; the check list is written only
// once none is under way.
#include "app/local/LocalChecklistWriter.h"
#include "common/backupset/BackupSet.h"
#include "common/backupset/CheckList.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <optional>
#include <utility>

class LocalSetModel {
 public:
  // Where the two files are; asked at every read and write, as the signed-in account may change.
  struct Files {
    std::function<QString()> set;
    std::function<QString()> checkList;
  };
  using Settle = std::function<void(const QString& path)>;
  // The name of a Time Machine folder, which a split never makes an entry.
  static inline const QString kTimeMachineFolder = QStringLiteral("Backups.backupdb");

  explicit LocalSetModel(Files files);
  LocalSetModel(const LocalSetModel&) = delete;
  LocalSetModel& operator=(const LocalSetModel&) = delete;

  void setSettle(Settle settle) { settle_ = std::move(settle); }

  // ---- The entries ----
  const QStringList& entries() const { return set_.entries(); }
  // A copy for other threads, taken under the set's lock.
  QStringList entriesCopy() const;
  bool isEmpty() const { return set_.isEmpty(); }
  bool isEntry(const QString& path) const { return set_.isEntry(path); }
  void setVolumes(QStringList volumes) { set_.setVolumes(std::move(volumes)); }
  const QStringList& volumes() const { return set_.volumes(); }
  // True when `path` lies on a mounted volume other than "/".
  bool isOnOtherVolume(const QString& path) const { return set_.isOnOtherVolume(path); }
  // True when an entry other than `path` covers it.
  bool hasCoveringEntry(const QString& path) const { return set_.hasCoveringEntry(path); }
  // True when `folder` is a folder with an entry directly inside it.
  bool hasEntryDirectlyIn(const QString& folder) const;
  // True when an entry is `folder` or lies below it.
  bool hasEntryAtOrBelow(const QString& folder) const;

  // Adds `path` at the end unless it is an entry already (an empty path adds nothing).
  void append(const QString& path);
  // Takes `path` out of the set and its size out of the size table.
  void remove(const QString& path);
  // Takes out every entry below `path`; when "/" is an entry and `path` is not on another volume,
  // every entry but "/" outside the other volumes.
  void removeBelow(const QString& path);
  void setEntries(QStringList entries);
  // Folders first, then files, each group case-insensitively.
  void sortEntries();
  // Keeps only the entries `keep` answers true for.
  void keepEntries(const std::function<bool(const QString&)>& keep);
  // Unticking `path`, which an entry covers: every covering entry from the top down is split
  // into the names of its folder, except dot names, "Backups.backupdb", system paths, what was
  // unticked before and volumes of their own, which `leftOut` is told of (a split passes over
  // them, so they are no longer covered). Each split entry is recorded unticked, what it is split
  // into ticked.
  void splitCoveringEntries(const QString& path, const std::function<void(const QString&)>& leftOut);
  // Whether a split of a covering entry hands an entry to `path`.
  bool takesSplitEntry(const QString& path);

  // ---- The check list ----
  // The recorded state's text ("1", "0", "-1"; empty when none).
  QString stateOf(const QString& path);
  bool isRecorded(const QString& path);
  void record(const QString& path, int state);
  void forget(const QString& path);
  // The list as it stands, without settling (the caller has finished the hand-downs, or writes
  // the states a hand-down brings).
  backupset::CheckList& states() { return checkList_; }
  const backupset::CheckList& states() const { return checkList_; }
  void clearStates() { checkList_.clear(); }

  // ---- The check list in step with the set and the folders on disk ----
  // `showHidden`: hidden names are shown in the outline, so they count in a folder's state.
  // A place of the side list about to be shown: its own state follows its folders' and the set,
  // then the states of its names.
  void followPlace(const QString& place, bool showHidden);
  // The states of the home, the home's folder and "/" from their names.
  void followHome(const QString& home, bool showHidden);
  // Records each name of `folder` ticked (covered), partly ticked (an entry directly inside, or
  // recorded so) or unticked (and, for a folder shown, its names unticked too).
  void updateRootFileNodes(const QString& folder, bool showHidden);
  // Records `folder` ticked when all its counted names are, unticked (and its names) when none
  // is, else partly ticked.
  void updateNodeCheckList(const QString& folder, bool showHidden);
  // The names of `folder` that count for its state (all, or those not system items); the names
  // of a ticked folder are recorded ticked on the way, dot names left as they are.
  QStringList getUpdatedFiles(const QString& folder, bool showHidden);
  // Records every name of `folder` unticked, without a size.
  void updateChildNodesOfUncheckedFiles(const QString& folder);

  // ---- The sizes (path -> bytes, or the being-sized mark) ----
  const QHash<QString, QVariant>& sizes() const { return sizes_; }
  void changeSizes(const std::function<void(QHash<QString, QVariant>&)>& change);
  void removeSize(const QString& path);
  void clearSizes();
  // Every entry, size and state forgotten.
  void clear();
  // A change is under way: the size loops stop.
  bool isChanging() const { return changing_.load(); }

  // ---- Items dragged onto the table ----
  void setDragged(bool dragged, QStringList paths) {
    dragged_ = dragged;
    draggedPaths_ = std::move(paths);
  }
  const QStringList& draggedPaths() const { return draggedPaths_; }

  // ---- The files ----
  bool isModified() const { return modified_; }
  void setModified() { modified_ = true; }
  // Reads the check list (a missing or unreadable one is empty) and the set (a missing one is
  // empty); a check list still being written is read as written. A set's file that is there but
  // holds no list of paths is kept aside (so no later save writes over it) and read as empty;
  // takeDamagedSetFile() then tells what became of it.
  void read(bool checkList, bool set);
  // The damaged set's file the last read found, once; nullopt when there was none.
  std::optional<backupset::BackupSet::DamagedFile> takeDamagedSetFile() {
    return std::exchange(damagedSetFile_, std::nullopt);
  }
  // Writes the files when something changed, and answers false when there is nothing to back
  // up. After a log-out (`loggedOut`) an empty set and an empty check list leave the files as
  // they are: they keep the account's set. The check list is written on a thread of its own,
  // and only once `statesPending` is over (statesSettled()).
  bool save(bool loggedOut, bool statesPending);
  // The hand-downs are over: the check list a save waited for is written.
  void statesSettled();
  bool isCheckListSaveWanted() const { return checkListSaveWanted_; }
  // Returns once the check list handed to the writer last is on disk.
  void waitForSavedCheckList() { checklistWriter_.wait(); }
  // Writes the set for a new scheduled job (an empty set after a log-out leaves the file as it
  // is) and answers the file's path.
  QString writeSetForJob(bool loggedOut);

 private:
  // Changes the set under its lock with the size loops held off.
  template <typename Change>
  void change(Change change);
  void settle(const QString& path) {
    if (settle_) settle_(path);
  }
  void saveCheckList();

  Files files_;
  Settle settle_;
  backupset::BackupSet set_;
  backupset::CheckList checkList_;
  QHash<QString, QVariant> sizes_;
  mutable QMutex lock_;
  std::atomic<bool> changing_{false};
  bool modified_ = false;
  bool dragged_ = false;
  QStringList draggedPaths_;
  std::optional<backupset::BackupSet::DamagedFile> damagedSetFile_;
  bool checkListSaveWanted_ = false;
  LocalChecklistWriter checklistWriter_;
};
