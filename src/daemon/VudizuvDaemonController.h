#pragma once
// The daemon's one controller: its start-up, the timers that drive everything it does, the ticks
// that act on the files the other programs write (stop and cut-off requests, the progress
// request, the console user's log-out and log-in, the main application's background sizing), the
// status files, its application-file table, the console user and the process helpers.
//
// Everything runs on the main thread's event loop; the ticks never overlap. A tick, a run end or
// a script command that fails with an exception ends the daemon with status 0 (after the pending
// records of a running transfer are flushed): it is started again from outside.
#include "common/desktop/RHSystemIdleTimer.h"
#include "common/desktop/VPSizeCalculator.h"
#include "common/network/SynchronousWrapper.h"
#include "common/tool/VudizuvProcessLib.h"
#include "daemon/schedule/ScheduleJob.h"
#include "daemon/scheduling/BackgroundSizeResponder.h"
#include "daemon/scheduling/DaemonFileTable.h"
#include "platform/ClockTimer.h"
#include "platform/System.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace tunnel {
class StunnelTunnel;
struct Configuration;
}
#include "daemon/database/AutomaticSync.h"
#include "daemon/database/MachineDetailsUpload.h"

namespace daemonldb {
class DaemonLocalDatabase;
class LDBUpkeep;
}

class VudizuvDaemonController : public QObject, public VudizuvProcessLibController {
  Q_OBJECT
 public:
  // What the controller asks of the system; each empty member takes the system's own answer.
  struct System {
    // The console user, "loginwindow" when nobody is at the screen.
    std::function<QString()> consoleUser;
    // Whether a user is at the screen (logind's view of the user's graphical session).
    std::function<platform::system::GraphicalSessionState(const QString& user)> sessionState;
    // Ends the daemon with `status` (by default: the event loop returns it).
    std::function<void(int status)> exit;
    // The answer to the background size calculator's calls.
    std::shared_ptr<BackgroundSizeResponder> sizeResponder;
  };

  explicit VudizuvDaemonController(System system = {}, QObject* parent = nullptr);
  ~VudizuvDaemonController() override;

  // Start-up: the shared files, the clean-up of earlier runs, the timers.
  void awakeFromNib();

  // The three ticks (5 s, 10 s, 5 s) and the idle timer's calls.
  void checkForUpdate();
  void checkForStopTransfer();
  void checkForShowProgress();
  void timerBeginsIdling();
  void timerFinishedIdling();

  // The script commands, as the D-Bus object hands them on.
  void handleCancelBackupCommand();
  void handleShowProgressCommand();

  // The application-status file's "Schedule" entry (and "CDP" during a continuous pass).
  bool setSchedulerBackupStatus();
  bool clearSchedulerBackupStatus();
  // NO only when the main application runs an interactive backup of the same account.
  bool shouldExecuteBackup();
  bool shouldExecuteBackupForUser(const QString& user);

  // The main application's background sizing requests, through the size flag file.
  void backupSetDidChange();
  void unscheduleSizeCalculation();
  void reStartSizeCalacualtion();

  // Application files (DaemonFileTable.h) with this controller's console user, home and account.
  QString pathForApplicationFile(int id);
  static QString applicationName();
  static bool isVudizuvApplication();

  // The console user.
  QString getConsoleUserName();
  QString getConsoleUserPath();
  bool writeUserHomePath(const QString& path);
  std::optional<QString> userHomeDirectory();
  QString getConsoleUserNameForLogoff();
  QString currentUserName();
  bool isConsoleUserNameNIL();

  // Processes. YES for one copy or more.
  static bool isApplicationRunning(const QString& name);

  // The current job's account names (first brand, second brand).
  QString currentVudizuvUserName() const { return gVudizuvUserName; }
  QString currentDerivudUserName() const { return guserName; }
  void setAccountNames(const QString& vudizuvUserName, const QString& derivudUserName);

  // Blocking requests (the caller's event loop runs meanwhile), through the proxy settings.
  QByteArray executeAsynchronousRequest(const URLRequest& request, platform::Error* error);
  QByteArray executeAsynchronousScript(const QString& url, platform::Error* error);

  // Clean-up: only what this daemon started.
  void killFileManagerWithProcessID(qint64 pid);
  void killFileManagers();
  void cleanExecutables();
  void killPreviousDerivudSchRsyncExcutables();
  void cleanupLogFiles();

  // The account's quota file (megabytes): read with the brand's account name, written likewise.
  QVariantMap getQuotaDetails();
  void updateQuotaDetails(const QVariantMap& details);

  // Operations of the due check, the runs, the progress window, the reports and the database
  // upkeep that the start-up and the ticks call. Until their parts come they trace their names.
  virtual void cancelBackupProcess(const QString& sender);
  virtual void showProgress(const QString& sender);
  virtual void closeBackupProgressWindow();
  virtual bool isProgressWindowVisible() const { return false; }
  virtual void postScheduleSettings();
  virtual void sendNotificationReports(const QString& message);
  virtual void stopBackupDueToCutoff();
  virtual void deleteProcessFileList();
  virtual void logoutStr();
  virtual void initializeCDP();
  virtual void checkKillForUninstall();
  virtual void readReferenceFile();
  virtual void bandwidthThrottingValueWriteToFile();
  virtual void resettingOldSchedules();
  virtual void configureScheduledItems();
  virtual void releaseRequiredDictionaryForBackup();
  virtual void initLDB();
  virtual void deleteProcessFilesForAllAccounts();
  // Writes the engines' pending database records.
  virtual void flushPendingRecords();

  // The schedule due check's neighbours (daemon/schedule/DueCheck.cpp). Until their parts come,
  // the quota is never exceeded, the failure count and automatic sync answer nothing, and the
  // launch hooks trace.
  // The account check: the transfer tool in check mode, its output in "SchedulerLoginInfo"
  // (daemon/schedule/AccountCheck.cpp).
  virtual bool isValidUser(const QString& loginName);
  bool isLoginSuccess();
  // The job's SSL tunnel for classic accounts (daemon/schedule/SchedulerTunnel.cpp): stunnel on
  // the daemon's own port ("DSSLPort") in front of the job's transfer server, through the user's
  // proxy when one is on. Does nothing for TAV accounts; a tunnel that does not start is traced
  // and leaves the transfer to fail on its connection.
  virtual void launchStunnel();
  // The configuration launchStunnel starts stunnel with.
  tunnel::Configuration schedulerTunnelConfiguration();
  // The account-details look-up after a failed check (3 tries, 30/60/60 s apart on the clock):
  // the account's servers from the service; NO for a refused or unreachable account.
  virtual bool getDerivudDetailsForUser(const QString& loginName, const QString& password);
  // The accidental-backup guard: while the marker file exists, YES when the user answers "No".
  virtual bool shouldSkipBackupforUser(const QString& accountName);
  bool isConsoleUserPresent();
  virtual void checkBackupFailurNotification(const VudizuvScheduleItem& item);
  virtual void writeBackupFailureCountToFile(const VudizuvScheduleItem& item, const QString& message);
  virtual bool isAutosyncEnabledForUser(const QString& accountName);
  virtual bool isQuotaExceededforUser(const QString& accountName);
  virtual void checkAndUpdateTotalQuota();
  virtual void writeQuotaExcededDetailsToLogSendnotification();
  virtual void resetBackupCountVariables();
  // The launch of a taken-up job, at once or (while a continuous pass still runs) 10 s later.
  virtual void startProcessForUser(const QString& loginName, const QString& userAtServer);
  virtual void startBackupProcessAfterDelay(const QStringList& loginNameAndUserAtServer);
  // Account and quota checks before a job (daemon/schedule/AccountChecks.cpp). The status is 0,
  // 1 expired or 2 cancelled; the mapping is [login, password, quota bytes] of the transfer
  // account of a first-brand login, nullopt when there is none.
  int isAccountExpiredForUser(const QString& loginName);
  void isBusinessUser(const QString& account);
  void setIsBusinessUser(const QString& plan);
  void checkForTotalQuota();
  void updateQuota();
  void recalculateQuota();
  std::optional<QStringList> mappedCredentials(const QString& name, const QString& password);
  // Services around the due check and the end of a run (daemon/schedule/ScheduleServices.cpp).
  bool isMagicFileExists();
  bool isW2Account(const QString& loginName);
  void setTAVBandwidthFileForUser(const QString& loginName);
  void checkForNoScheduledJobs(const QList<VudizuvScheduleItem>& items);
  void displayNoScheduledJobsAlertForUser(const QString& name);
  bool isProxyEnabled(QString* userName, QString* password);
  std::optional<VudizuvScheduleItem> nextScheduledItem();
  bool isJobsInProgress() const;
  bool isDefaultKeySetForUser(const QString& account);
  // The run's record, built once per run and uploaded through OnlineLogController.
  void uploadSessionLog(const QString& message);
  // The run grade (0, 1, 2), the missed-jobs window and the multiple-Mac folder name, until
  // their parts come.
  virtual int FindOperationStatus();
  virtual void displayNoScheduledJobsAlert(const QString& name);
  virtual QString multiplePCFolderName();
  // This Mac's remote folder from its computer name: "John's Mac (2)" gives "JOHNSMAC2_MAC"
  // (first brand) or "JOHN'SMAC2_MAC"; a name of removed characters only gives "".
  virtual QString getRemoteFolderName(const QString& computerName);
  // Decides multiple-Mac backup for the current item's account from the reply of the account's
  // root listing (daemon/schedule/SchedulerTunnel.cpp): an empty root (a reply of 20 characters
  // or fewer, errors included) or a "_MAC" folder in it turns it on with this Mac's folder, which
  // becomes the destination; entries without one turn it off, the destination is "/".
  void remoteListingRoot(const QByteArray& reply);
  QString bandwidthFilePath1() const { return mBandwidthFilePath1; }
  QString bandwidthFilePath2() const { return mBandwidthFilePath2; }
  // The job taken up by the due check, its account check and the kept roll times.
  const ScheduleJob& scheduleJob() const { return mJob; }
  ScheduleJob& scheduleJob() { return mJob; }
  bool isScheduleBackup() const { return mISScheduleBackup; }
  void setScheduleBackup(bool on) { mISScheduleBackup = on; }
  QString sessionFilePath() const { return mSessionFilePath; }

  // VudizuvProcessLibController: the engines' output and ends.
  void processFinishedOfEngine(VudizuvProcessLib* engine) override;
  void getError(const QString& text, VudizuvProcessLib* engine) override;
  void updateProgress(const QString& text, VudizuvProcessLib* engine) override;

  // State the ticks read.
  VudizuvProcessLib* engineOne() const { return mEngineOne.get(); }
  VudizuvProcessLib* engineTwo() const { return mEngineTwo.get(); }
  bool isBackupRunning() const { return mIsBackupRunning; }
  void setBackupRunning(bool running) { mIsBackupRunning = running; }
  bool isRunning() const { return mIsRunning; }
  void setRunning(bool running) { mIsRunning = running; }
  bool isCDPBackupRunning() const { return mISCDPBackupRunning; }
  void setCDPBackupRunning(bool running) { mISCDPBackupRunning = running; }
  bool isSystemInIdleState() const { return mIsSystemInIdleState; }
  void setSessionFilePath(const QString& path) { mSessionFilePath = path; }
  const platform::ClockTimer& updateTimer() const { return updateTimer_; }
  const platform::ClockTimer& stopTransferTimer() const { return stopTransferTimer_; }
  const platform::ClockTimer& showProgressTimer() const { return showProgressTimer_; }
  VPSizeCalculator& backgroundSizeCalculator() { return *mBackgroundSizeCalculator; }

  static void trace(const QString& line);

  // The local backup databases: records, flag plist, details and the 30-second upkeep (made by
  // initLDB; null before).
  daemonldb::DaemonLocalDatabase* localDatabase() const { return ldb_.get(); }
  daemonldb::LDBUpkeep* ldbUpkeep() const { return ldbUpkeep_.get(); }
  // The database key of `path` for the running backup's account: with `forBackup` its machine
  // folder (while its multiple-Mac state is on) and, under the second brand, its sub-account root.
  QString ldbWindowsPathWithString(const QString& path, bool forBackup);
  // What automatic sync and the machine details upload use of the daemon.
  daemonldb::AutomaticSync::Services automaticSyncServices();
  daemonldb::MachineDetailsUpload::Services machineDetailsServices();

 private:
  // Runs `work`; an exception ends the daemon (records flushed, `lmodeLine` traced).
  void guarded(const QString& lmodeLine, const std::function<void()>& work);
  void endProcess(int status);
  void checkForApplicationSupportFolders();
  void writeSchedulerState(const QString& value);
  bool writeSizeFlag(const QString& text);
  void stopBackgroundSizeCalculation();
  void updateLogoutState();
  tunnel::StunnelTunnel& schedulerTunnel();
  QString accountName() const;
  QString quotaFilePath();
  // The due check's steps (daemon/schedule/DueCheck.cpp).
  QString schedulesArchivePath();
  void logSessionLine(const QString& line);
  void rollNotDueItem(const VudizuvScheduleItem& item, const QDateTime& now);
  bool prepareDueItem(const VudizuvScheduleItem& item);
  // False when the daemon ends (an old version); else the tick goes on with the next item.
  bool accountCheckFailed(const VudizuvScheduleItem& item);
  bool markTakenUpItem(const VudizuvScheduleItem& item);
  void runCheckMode(const QStringList& arguments);
  void applyLookUp(const QString& loginName);
  void waitOnClock(qint64 seconds);
  QString scriptURL(const QString& key, const QStringList& values);
  QString requestScript(const QString& url, platform::Error* error);
  QString planFilePath(const QString& account);
  bool quotaGateRefuses(const VudizuvScheduleItem& item, const QDateTime& now);

  System system_;
  std::unique_ptr<VudizuvProcessLib> mEngineOne, mEngineTwo;
  std::unique_ptr<RHSystemIdleTimer> mIdleTimer;
  std::unique_ptr<VPSizeCalculator> mSizeCalculator, mBackgroundSizeCalculator;
  std::unique_ptr<tunnel::StunnelTunnel> tunnel_;
  platform::ClockTimer updateTimer_, stopTransferTimer_, showProgressTimer_;

  bool mIsSystemInIdleState = false;
  QString mSchedulerState = QStringLiteral("0");
  bool mIsRunning = false;
  bool mIsBackupRunning = false;
  bool mISCDPBackupRunning = false;
  bool mISScheduleBackup = false;
  bool mIsUseSSL = true;
  bool isProgressActivated = false;
  bool mLogOnce = false;
  int mRetryCountEngine1 = 0, mRetryCountEngine2 = 0;
  QString mSessionFilePath;
  QString gVudizuvUserName, guserName;
  QString mBackugroundSizeCalculationUser;
  QDateTime mPreviousSizeCalculatedTime;
  quint64 kSizeCalculation = 9999999999999ULL;
  QString mConsoleUserName;
  QString mDerivudExecutorPath;
  ScheduleJob mJob;
  QString mBandwidthFilePath1, mBandwidthFilePath2;
  std::unique_ptr<daemonldb::DaemonLocalDatabase> ldb_;
  std::unique_ptr<daemonldb::LDBUpkeep> ldbUpkeep_;
};
