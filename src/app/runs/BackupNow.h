#pragma once
// Backup Now: every check that can refuse an interactive backup, the reset of the run record, the
// shared files that tell the daemon and the monitor that an interactive backup runs (the cancel
// file "1", "Interactive" in the status plist), the tunnel, the progress window and the hand-off
// of the backup set (or the dropped items) to the list writer.
//
// Refusals: a job in progress (silently, before anything and again before the start), the user
// keeping this account's running scheduled job (the modal question, "No" by default), a
// first-brand account with 10 MB or less free (the "Quota Exceeded" sheet), an empty backup set
// that was not dropped (its sheet), and a backup set that cannot be saved. Only the empty-set
// refusal clears "Interactive"; nothing before the start writes the cancel file, and the
// scheduler-state file gets "3" only after "Yes".
//
// What belongs to other parts (the backup set, multiple-Mac backup, the tunnel, the list writer)
// is asked of a Host. Main thread only, except isQuotaExceeded and the record's atomics, which
// the list writer reads from its thread.
#include "app/main/SessionAccount.h"
#include "app/runs/RunSheets.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <optional>

class QWidget;

namespace runs {

class RunProgressWindow;
class RunThrottle;
class ThrottleControlsView;

// The state an interactive backup starts from; one record, owned by the main thread. What the
// list writer reads from its thread is atomic.
struct BackupRunRecord {
  std::atomic<bool> isBackupCancel{false};
  std::atomic<bool> accountUnderMaintenance{false};
  std::atomic<bool> tavQuotaExceeded{false};
  std::atomic<double> usedQuotaSize{0};  // MB

  bool isRowDragged = false;  // the run backs up draggedFilePaths instead of the backup set
  QStringList draggedFilePaths;
  bool isSSL = false;
  bool isFileExcluded = false;
  int encFailedCount = 0;
  int verificationFailedCount = 0;
  quint64 totalSize = 0;
  quint64 totalSizeNewTemp = 0;
  double totalAvailableQuota = 0;  // MB, never below 0
  QDateTime scheduleStartTime;
  double timeElapsedSeconds = 0;
  int transferSpeedAddCounter = 0;
  QString sessionFilePath;
  QString destinationPath;
  bool isMultiplePCEnabled = false;
  bool isMultipleMacBackup = false;
  QString folderNameForMultiplePCBackup;

  // Once-per-run marks.
  bool cleanupCalledOnce = false, logOnce = false, xattrOnce = true, firstTimeCancel = true;
  bool shouldExpandRow = true, isRetry1written = false, isRetry2written = false;
  bool isProgressClosed = false, isApplicationDisconnected = false;

  // The per-run file lists of the engines' current chunks and the files found in sync (with
  // their total size); none before the first run.
  std::optional<QVariantMap> engineOneBackupFileList, engineTwoBackupFileList, totalSyncFileList;
  double totalSyncSize = 0;
};

class BackupNow : public RunSheets::Actions {
 public:
  class Host {
   public:
    virtual ~Host() = default;
    virtual const SessionAccount& account() = 0;
    // A restore, a log-out, a backup, a snapshot operation, a Sync or a search is running.
    virtual bool isJobsInProgress() = 0;
    // The window the sheets belong to; may be null.
    virtual QWidget* mainWindow() = 0;
    // ---- The backup set ----
    virtual QStringList selectedFilePaths() = 0;
    // Writes pending changes; false when the set could not be written.
    virtual bool saveBackupSet() = 0;
    // The size hand-off of a Backup Now (every folder sized again) and the set's computed size.
    virtual void saveBackupSetForSizeCalculationDuringBackup() {}
    virtual quint64 totalBackupSize() { return 0; }
    // ---- Multiple-Mac backup ----
    // Makes `name` the machine folder without refreshing the remote view; `appendMac` false keeps
    // "_MAC" off the name.
    virtual void createFolderForMultiplePCBackup(const QString& name, bool appendMac) {}
    virtual void setMultilpleMacBackupFlag() {}
    virtual void updateToolbar() {}
    virtual void setLDBDetail(const QVariant& value, const QString& key) {}
    // ---- The start ----
    // Removes the run folder of the last run.
    virtual void deleteProcessFileList() {}
    virtual void killPreviousDerivudIntRsyncExcutables() {}
    virtual void cleanupLogFiles() {}
    virtual void launchStunnel() {}
    virtual bool isDefaultKeySet() { return false; }
    // Stops the run's 1 s clock.
    virtual void stopRunClock() {}
    // The Sync cancel button of the remote view is hidden during a backup.
    virtual void hideSyncCancelButton() {}
    // Storage-service runs: the thumbnails of the run's files go to `folder`.
    virtual void startThumbnails(const QString& folder, const QVariantMap& details) {}
    // Hands `paths` to the list writer's thread; the run is started.
    virtual void writeBackupsetObjectsToFile(const QStringList& paths) = 0;
    // The sheets' actions this start does not do itself.
    virtual void upgradeAccount() {}
    // The period of the throttle update timer starts (3 s, kept until the run ends).
    virtual void startBandwidthThrottleTimer() {}
  };

  // The progress window's parts: the window itself (placed, grown and brought to the front), the
  // run's progress view with its Pause button, and the throttle controls.
  struct Window {
    QPointer<QWidget> window;
    RunProgressWindow* progress = nullptr;
    ThrottleControlsView* throttleControls = nullptr;
  };

  static constexpr int kProgressWindowGrowth = 40;
  static constexpr int kProgressWindowTallHeight = 305;

  BackupNow(Host& host, RunThrottle& throttle);
  BackupNow(Host& host, RunThrottle& throttle, Window window);
  // The views, once the main window that holds them exists.
  void setWindow(Window window) { window_ = std::move(window); }
  const Window& window() const { return window_; }

  // The Backup Now command (`withSender`: the command or a drop, not a continued run).
  void ExecuteBackup(bool withSender);

  // False when the user keeps this account's running scheduled job.
  bool shouldExecuteBackup();
  // True unless the scheduler-state file says exactly "0" (missing or unreadable: running).
  static bool isScheduleJobRunning();
  // A continuous-backup pass of `user` runs ("CDP" of "CDPbkpstat.plist").
  static bool isCDPRunnning(const QString& user);
  // "Interactive" of the status plist names the account.
  void setInteractiveBackupStatus();
  // The three per-run file lists, new and empty.
  void initializeBackupSyncRelatedDictionary();
  void releaseBackupSyncRelatedDictionary();
  // First brand, not a business account: 10 MB or less of a total above 10 MB is free. Safe on
  // any thread.
  bool isQuotaExceeded();
  // The progress window and the run's counters back to their start; the throttle controls from
  // the preferences.
  void loadBackupDefaults();

  BackupRunRecord& record() { return record_; }

  // RunSheets::Actions (the "Quota Exceeded" sheet)
  void forgetDroppedItems() override { record_.isRowDragged = false; }
  void upgradeAccount() override { host_.upgradeAccount(); }

 private:
  void clearPauseForNewRun();
  void resetForRun();
  void readMultipleMacSettings();
  void placeProgressWindow();
  void readQuota();
  void showBackupStart();
  QVariantMap thumbnailDetails() const;
  void trace(const QString& line, bool flush = false);

  Host& host_;
  RunThrottle& throttle_;
  Window window_;
  BackupRunRecord record_;
  // Whether the quota rule applies and the account's quota file, set before the list writer
  // starts (isQuotaExceeded runs on its thread too).
  std::atomic<bool> quotaRuleApplies_{false};
  QString quotaPath_;
};

}  // namespace runs
