#pragma once
// The sizes of the backup set in the main window: a size per entry (the backup-set table's size
// column), the total against the account's quota (a text and a level indicator), the exclusion
// rules as they bear on sizes, the folder-size commands, and the main application's side of the
// size hand-off with the daemon.
//
// The hand-off: folder sizes are never computed here. The set goes into the account's size file
// (path -> the size in bytes as text, "--" for a folder not sized yet; files are sized at once),
// the account name into the flag file, and the daemon (SizeHandOffResponder) writes the folders'
// sizes back; every quota tick (pollBackupSetChange) takes what it wrote. Both files are written
// whole, atomically and owner-only; a failed size-file write is tried again twice, a second
// apart on the clock's timer, and the flag is written after it.
//
// Threads: the main thread, except totals of dropped items (calculateSizeOfDraggedFile), which
// may run anywhere.
#include "common/run/ExclusionRules.h"

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

class LocalSetModel;

class BackupSetSizes : public QObject {
  Q_OBJECT
 public:
  // The size table's mark of an entry being sized.
  static constexpr quint64 kSizeCalculation = 9999999999999ULL;
  static inline const QString kUnknownSize = QStringLiteral("--");
  static constexpr int kSizeFileAttempts = 3;
  static constexpr qint64 kSizeFileRetryMs = 1000;

  // What the sizes ask of the local side whose set they measure.
  struct Side {
    // The backup-set table shows the set and its sizes again.
    std::function<void()> reloadTable;
    // The local outline shows the account's exclusions again.
    std::function<void()> reloadLocalExclusions;
    // Nothing is in the set: no sizes, no ticked rows, no tick states.
    std::function<void()> forgetSizesAndTicks;
    // The total was shown (and handed on as the total of a backup run).
    std::function<void(quint64)> totalShown;
  };
  BackupSetSizes(LocalSetModel& set, Side side);
  // Stops the sizing of dropped items and waits for its threads.
  ~BackupSetSizes() override;

  // Where the total shows.
  void setDisplay(QLabel* totalText, QProgressBar* totalLevel);

  // ---- Exclusions ----
  const run::ExclusionRules& rules() const { return rules_; }
  // What the sizes leave out: the user's and the hidden-file rule.
  bool shouldExclude(const QString& path) const {
    return rules_.shouldExcludeUserFile(path) || rules_.shouldExcludeHiddenFile(path);
  }
  // Reads the account's rules again from the user defaults.
  void reloadExclusions();
  // "VPPreferenceDidChange": the rules again, the table and the total.
  void preferenceChangedNotification();
  // An item of the local tree was excluded or included again: the user defaults get its state,
  // an excluded entry's size becomes 0 at once (an included one keeps its value until the next
  // poll), then the table and the total.
  void setUserExclusion(const QString& path, bool excluded);
  // Bytes under the chosen entries of "Default Exclusion" and of "User specified Exclusion" of
  // the account's dictionary.
  quint64 totalSizeOfDefaultExclusion() const { return totalSizeOfDefaultExclusion(account_); }
  quint64 totalSizeOfUserExclusion() const { return totalSizeOfUserExclusion(account_); }
  static quint64 totalSizeOfDefaultExclusion(const QVariantMap& accountDictionary);
  static quint64 totalSizeOfUserExclusion(const QVariantMap& accountDictionary);

  // ---- The hand-off ----
  // The set changed: the size file (folders keep a size already known) and the flag.
  void saveBackupSetForSizeCalculation();
  // Backup Now: the same, every folder back to "--".
  void saveBackupSetForSizeCalculationDuringBackup();
  // The quota tick: the sizes the daemon wrote; an unreadable size file changes nothing.
  void pollBackupSetChange();
  // Log-out and quit: the flag emptied, which stops the daemon's sizing.
  void resetSizeCalculationSettings();

  // ---- Totals ----
  // Adds up the size table over every entry of the set and shows it.
  void calculateTotalBackupSize();
  // Shows the total: its text ("" for 0), and its share of the quota on the level indicator
  // (0 without a quota, at most 100; white text at 100).
  void updateTotalBackupsetSizeUI();
  void calculateFolderSizeForAllFoldersInBackupSet();
  quint64 totalBackupSize() const { return totalBackupSize_; }
  // What a backup run is handed; follows the shown total except in restore mode.
  quint64 totalSize() const { return totalSize_; }

  // ---- Cells and commands ----
  // The backup-set table's size cell of a row.
  QString sizeText(int row) const;
  // The folder-size alert of a local path: from the local tree (`fromBackupSetTable` false) or
  // from the backup-set table. Nothing for a path that cannot be sized.
  void showFolderSize(const QString& path, bool fromBackupSetTable);
  // The alert's text for a folder and its size text.
  QString folderSizeMessage(const QString& path, const QString& sizeText, bool fromBackupSetTable) const;
  // Size and file count of a folder of the account through the transfer tool: "-2" as the size
  // while the account is under maintenance, "-1" on any other error of the tool.
  void getRemoteFolderSize(QString& size, QString& fileCount, const QString& folder);

  // ---- Dropped items ----
  // Sizes each dropped item (the local side's dragged paths) on a thread of its own: an item
  // without a size, or still marked as being sized, is marked, sized and stored; each result
  // re-totals the dropped items. Nothing while a backup was cancelled or the account is under
  // maintenance.
  void spawnSizeCalculatorThreadForDraggedFolder(const QString& path);
  // Stops the running sizings of dropped items (a cancelled backup); their results are dropped.
  void stopDraggedSizing();
  // The total of the dropped items' sizes known so far (every dropped item counts).
  void calculateTotalBackupSizeOfDraggedFiles();
  quint64 totalBackupSizeOfDraggedFiles() const { return totalBackupSizeOfDraggedFiles_; }
  // The size of one dropped item: "/" and volumes by their used space ("/" less both exclusion
  // totals), folders by a walk that leaves out excluded items and stops once `cancelled` is set.
  static quint64 calculateSizeOfDraggedFile(const QString& path, const run::ExclusionRules& rules,
                                            const QVariantMap& accountDictionary, const std::atomic<bool>& cancelled);

 private:
  QString accountName() const;
  QString sizeFilePath() const;
  QString flagFilePath() const;
  void writeSizeHandOff(bool duringBackup);
  void writeSizeFile(const QVariantMap& sizes, int attempt);
  void writeFlag(const QString& text);
  double quotaBytes() const;
  // The size the table holds for an entry (0 when none is known or it is being sized).
  quint64 knownSize(const QString& path) const;
  bool isRestore() const;

  LocalSetModel& set_;
  Side side_;
  run::ExclusionRules rules_;
  QVariantMap account_;  // the account's dictionary of the user defaults, as the rules were loaded
  QPointer<QLabel> totalText_;
  QPointer<QProgressBar> totalLevel_;
  quint64 totalBackupSize_ = 0;
  quint64 totalSize_ = 0;
  quint64 writeGeneration_ = 0;  // a newer size-file write ends the retries of an older one
  quint64 totalBackupSizeOfDraggedFiles_ = 0;
  std::atomic<bool> stopDrops_{false};
  std::vector<std::thread> dropThreads_;
};
