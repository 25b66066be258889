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
#include "app/runs/RunSheets.h"
#include "app/session/SessionAccount.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>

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
};

class BackupNow {
 public:
  class Host {
   public:
    virtual ~Host() = default;
    virtual const SessionAccount& account() = 0;
    // A restore, a log-out, a backup, a snapshot operation, a Sync or a search is running.
    virtual bool isJobsInProgress() = 0;
    // The window the sheets belong to; may be null.
    virtual QWidget* mainWindow() = 0;
    // What the ends of the main window's sheets do (the "Quota Exceeded" sheet).
    virtual RunSheets::Actions& sheetActions() = 0;
    // ---- The backup set ----
    virtual QStringList selectedFilePaths() = 0;
    // Writes pending changes; false when the set could not be written.
    virtual bool saveBackupSet() = 0;
    // The size hand-off of a Backup Now (every folder sized again) and the set's computed size.
    virtual void saveBackupSetForSizeCalculationDuringBackup() = 0;
    virtual quint64 totalBackupSize() = 0;
    // ---- Multiple-Mac backup ----
    // Makes `name` the machine folder without refreshing the remote view; `appendMac` false keeps
    // "_MAC" off the name.
    virtual void createFolderForMultiplePCBackup(const QString& name, bool appendMac) = 0;
    virtual void setMultipleMacBackupFlag() = 0;
    virtual void updateToolbar() = 0;
    virtual void setLDBDetail(const QVariant& value, const QString& key) = 0;
    // ---- The start ----
    // Removes the run folder of the last run.
    virtual void deleteProcessFileList() = 0;
    virtual void killPreviousDerivudIntRsyncExecutables() = 0;
    virtual void cleanupLogFiles() = 0;
    virtual void launchStunnel() = 0;
    virtual bool isDefaultKeySet() = 0;
    // Stops the run's 1 s clock.
    virtual void stopRunClock() = 0;
    // Storage-service runs: the thumbnails of the run's files go to `folder`.
    virtual void startThumbnails(const QString& folder, const QVariantMap& details) = 0;
    // Hands `paths` to the list writer's thread; the run is started.
    virtual void writeBackupsetObjectsToFile(const QStringList& paths) = 0;
    // The login window's upgrade offer.
    virtual void upgradeAccount() = 0;
    // The period of the throttle update timer starts (3 s, kept until the run ends).
    virtual void startBandwidthThrottleTimer() = 0;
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

  // The Backup Now command (`withSender`: the command or a drop, not a continued run). Answers
  // false when it did not start because it waits for the end of this account's scheduled job,
  // which it has asked to stop ("Yes" to its question): the caller starts it again once that job
  // has ended, so no file is sent by both.
  enum class Start { Done, WaitsForScheduledJob };
  Start executeBackup(bool withSender);

  enum class Answer { Go, Keep, GoOnceTheScheduledJobEnds };
  // Keep when the user keeps this account's running scheduled job; GoOnceTheScheduledJobEnds
  // when the user ends it and it is still running (the stop is asked here).
  Answer shouldExecuteBackup();
  // This account's scheduled job has not ended yet: the status file still names it as the
  // scheduled job's account, or the stop request ("3") still stands. The daemon clears both once
  // the job's log and record are written.
  bool isScheduledJobUnderWay() const;
  // True unless the scheduler-state file says exactly "0" (missing or unreadable: running).
  static bool isScheduleJobRunning();
  // A continuous-backup pass of `user` runs ("CDP" of "CDPbkpstat.plist").
  static bool isCDPRunning(const QString& user);
  // "Interactive" of the status plist names the account.
  void setInteractiveBackupStatus();
  // First brand, not a business account: 10 MB or less of a total above 10 MB is free. Safe on
  // any thread.
  bool isQuotaExceeded();
  // The progress window and the run's counters back to their start; the throttle controls from
  // the preferences.
  void loadBackupDefaults();

  BackupRunRecord& record() { return record_; }

  // The ends of the "Quota Exceeded" sheet: the run no longer backs up dropped items; the
  // account's upgrade offer.
  void forgetDroppedItems() { record_.isRowDragged = false; }
  void upgradeAccount() { host_.upgradeAccount(); }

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
