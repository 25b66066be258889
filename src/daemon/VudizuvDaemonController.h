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
}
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
  std::unique_ptr<daemonldb::DaemonLocalDatabase> ldb_;
  std::unique_ptr<daemonldb::LDBUpkeep> ldbUpkeep_;
};
