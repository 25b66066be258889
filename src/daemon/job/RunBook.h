#pragma once
// What the daemon keeps for the scheduled job it runs, from its launch to its end: the backup set,
// the sizes recorded for its entries, the multiple-Mac and cut-off choices, the quota figures, the
// one-shot flags of the run and the last wake-up request. The transfer's progress figures (in-sync
// and per-engine lists, the 47-hour estimate) are the run core's (common/run/RunProgress.h), which
// the engines bring with them.
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

struct RunBook {
  // A recorded size equal to this means the entry is still being sized; it is not added.
  static constexpr quint64 kSizeCalculation = 9999999999999ULL;

  // The job's backup set: absolute paths in their stored order.
  QStringList mSelectedFilePaths;
  // Recorded size in bytes of each backup-set entry (created empty for each job).
  QHash<QString, quint64> mBackupsetTableDict;
  QHash<QString, QString> mUnTransferredBackupFileList;
  quint64 mTotalBackupSize = 0;
  int mFileInSyncCount = 0;

  // The quota before the transfer (bytes).
  double mTotalAvailableQuota = 0;

  QString mFolderNameForMultiplePCBackup;
  bool mIsMultipleMacBackup = false;
  bool mEnableCutoffFlag = false;
  QDateTime cutOffTime;
  bool mIsCutoffBackup = false;
  bool mFilesEnumerationDone = false;

  // One-shot flags of a run.
  bool quotaNoteGiven = false;          // a quota note was written in this run
  bool isUpdatedUserLogoutMsg = false;  // the log-out line was written for this job
  bool failureMessage = false;          // the run ended with a failure message
  bool backupSetEmpty = false;
  // The job's backup-set file could not be read; where it was kept aside (empty when it could
  // not be moved).
  bool backupSetDamaged = false;
  QString backupSetKeptAs;
  bool windowClosedByCleanUp = false;
  bool emailReport = false;
  bool showProgressWindow = true;  // "ShowProgressForScheduledJob"
  bool mIsRestore = false;
  bool mIsErrorInTransferFlag = false;

  // Where a TAV account's thumbnails of this run go.
  QString thumbnailsDestination;
  QString globalTitle;  // "Scheduled backup is in progress..."
  QString windowTitle;

  // The sizing threads of this job go on while it is set; a new job gets a new flag, so a
  // thread of an earlier job never writes into this one.
  std::shared_ptr<std::atomic<bool>> sizing = std::make_shared<std::atomic<bool>>(false);

  // The last wake-up request and whether it was accepted.
  QDateTime mNextScheduledBackup;
  bool mDidMachineWakeUp = false;
};
