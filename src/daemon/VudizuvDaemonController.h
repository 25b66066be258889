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
#include "common/desktop/ThumbnailController.h"
#include "common/desktop/VPSizeCalculator.h"
#include "common/network/SynchronousWrapper.h"
#include "common/run/RunThrottle.h"
#include "common/tool/VudizuvProcessLib.h"
#include "daemon/reports/Reporter.h"
#include "daemon/job/JobState.h"
#include "daemon/job/RunBook.h"
#include "daemon/job/ScheduleJob.h"
#include "daemon/job/ScheduledJob.h"
#include "daemon/system/BackgroundSizeResponder.h"
#include "daemon/system/DaemonContext.h"
#include "daemon/system/DaemonFileTable.h"
#include "daemon/system/DaemonLife.h"
#include "daemon/system/JobStatusFiles.h"
#include "daemon/system/QuotaFile.h"
#include "platform/ClockTimer.h"
#include "platform/System.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include "daemon/database/DatabaseUpkeep.h"
#include "daemon/engines/RunHost.h"
#include "daemon/launch/Launcher.h"
#include "daemon/schedule/Scheduler.h"
#include "daemon/continuous/ContinuousBackup.h"

namespace platform {
class PowerManagement;
}
namespace launch {
class Launcher;
}
namespace schedule {
class Scheduler;
}
class DaemonProgressWindow;
namespace engines {
class ScheduledBackupRun;
}

class VudizuvDaemonController : public QObject, public DaemonLife {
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
    // Power-off and suspend after a job (by default logind's).
    std::shared_ptr<reports::PowerActions> power;
    // Starts a program detached, with no arguments (by default QProcess::startDetached).
    std::function<bool(const QString& program)> startProgram;
    // Whether a program of this name runs on the machine (by default: the process table).
    std::function<bool(const QString& name)> programRunning;
    // Sleep, wake and power (logind on the system bus when empty); made at start-up.
    std::function<std::unique_ptr<platform::PowerManagement>()> powerManagement;
    // The reporter (by default reports::Reporter over `power` and `startProgram`); tests give one
    // that watches what is reported.
    std::function<std::unique_ptr<reports::Reporter>(DaemonContext& context, JobState& state, const QuotaFile& quota,
                                                     reports::Reporter::Host& host, reports::Reporter::System system)>
        reporter;
    // The account service the scheduler asks, made over the scheduler's own (the tool in check
    // mode and the service's requests), which it may hand questions on to; the scheduler's own
    // when empty.
    std::function<std::unique_ptr<schedule::AccountService>(schedule::AccountService& own)> accounts;
    // The hand-off of a launched job's backup set (by default to the scheduled run, which starts
    // the engines); tests take it to watch a launch without a transfer.
    std::function<void(const QStringList& paths)> handOff;
  };

  // What the parts ask of the daemon, each answered through the host the program gives it. The
  // program above the controller makes them for the controller they answer for
  // (DaemonHosts.h gives the daemon's own); tests give hosts that answer some questions
  // themselves.
  struct Hosts {
    std::unique_ptr<engines::RunHost> run;
    std::unique_ptr<reports::Reporter::Host> reporter;
    std::unique_ptr<launch::Launcher::Host> launch;
  };
  using HostsFactory = std::function<Hosts(VudizuvDaemonController& controller)>;

  // `hosts` is called once, before any part is made; every host it gives must be there.
  VudizuvDaemonController(System system, const HostsFactory& hosts, QObject* parent = nullptr);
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

  // The main application's background sizing requests, through the size flag file.
  void backupSetDidChange();
  void unscheduleSizeCalculation();
  void reStartSizeCalacualtion();

  // What every part uses: application files, the console user, the account names of the job in
  // hand, the session log, the trace and requests (daemon/system/DaemonContext.h).
  DaemonContext& context() { return context_; }
  static QString applicationName();
  static bool isVudizuvApplication();

  // Processes. YES for one copy or more.
  static bool isApplicationRunning(const QString& name);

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
  void cancelBackupProcess(const QString& sender);
  void showProgress(const QString& sender);
  void closeBackupProgressWindow();
  bool isProgressWindowVisible() const;
  // The job's throttle refresh runs (from the job's start until its window closes).
  bool isBandwidthThrottleTimerActive() const;
  void postScheduleSettings();
  void sendNotificationReports(const QString& message);
  void stopBackupDueToCutoff();
  void deleteProcessFileList();
  void logoutStr();
  void initializeCDP();
  void checkKillForUninstall();
  void readReferenceFile();
  void bandwidthThrottingValueWriteToFile();
  void resettingOldSchedules();
  void configureScheduledItems();
  void releaseRequiredDictionaryForBackup();
  void initLDB();
  void deleteProcessFilesForAllAccounts();
  // Writes the engines' pending database records.
  void flushPendingRecords();

  // The account service the scheduler asks (daemon/schedule/AccountService.h).
  schedule::AccountService& accountService() const { return accounts_ ? *accounts_ : *scheduler_; }
  // The job's SSL tunnel for classic accounts (daemon/launch/SchedulerTunnel.h), in front of the
  // job's transfer server.
  void launchStunnel();
  // The scheduler's server look-up for the job in hand after a failed run (at most one per job).
  bool makeScriptCall(const QString& loginName);
  void checkBackupFailurNotification(const VudizuvScheduleItem& item);
  void writeBackupFailureCountToFile(const VudizuvScheduleItem& item, const QString& message);
  bool isAutosyncEnabledForUser(const QString& accountName);
  bool isQuotaExceededforUser(const QString& accountName);
  void writeQuotaExcededDetailsToLogSendnotification();
  // The launch of the job the due check made, at once or (while a continuous pass still runs)
  // 10 s later in a session log of its own.
  void startProcessForUser(const ScheduledJob& job);
  void startBackupProcessAfterDelay(const ScheduledJob& job);
  // The scheduler's services around the due check and the end of a run
  // (daemon/schedule/Scheduler.h).
  void setTAVBandwidthFileForUser(const QString& loginName);
  std::optional<VudizuvScheduleItem> nextScheduledItem();
  bool isDefaultKeySetForUser(const QString& account);
  // The record of the job in hand's run, built once per run and uploaded.
  void uploadSessionLog(const QString& message);
  // Decides multiple-Mac backup for the current item's account from the reply of the account's
  // root listing (daemon/launch/Launcher.h): an empty root (a reply of 20 characters
  // or fewer, errors included) or a "_MAC" folder in it turns it on with this Mac's folder, which
  // becomes the destination; entries without one turn it off, the destination is "/".
  void remoteListingRoot(const QByteArray& reply);
  // The job's one state, which the launcher owns (daemon/job/JobState.h): the job in hand (the
  // one the due check handed on, or the one its report is about), its run book and where the job
  // is. Tests set it up as a due check would.
  JobState& jobState() { return state_; }
  const JobState& jobState() const { return state_; }
  // The machine folder of the account's multiple-Mac backup ("/" without one) and its cut-off
  // time, as the job taken up now gets them.
  QString destinationFor(const QString& account);
  void readCutOff(ScheduledJob& job);

  // The report after a job (daemon/reports/Reporter.h), with the job in hand's facts: its
  // once-per-job record, the notification dictionary, the desktop notification, the power-off
  // after a job and a TAV run's backed-up files for its thumbnails.
  JobReport& jobReport();
  QVariantMap notificationInfoForMessage(const QString& message);
  void showDesktopNotification(const QVariantMap& info);
  void checkForSystemShutdown();
  void backedUpFile(const QString& path);
  // ---- the launch of a scheduled job (daemon/launch/Launcher.h) and its run (daemon/engines/) ----
  // The job's start: its session log, the shared files marked running, its backup set, then
  // ExecuteBackup, which makes `job` the job in hand, prepares the transfer and hands the backup
  // set on ("CDP" for a continuous pass, whose paths are already in the run book).
  void ExecuteBackup(const QString& sender, const ScheduledJob& job);
  // The progress window's hide control, the pause button (answers its new title), the pause file.
  void hideShowProgress();
  QString pauseResume(const QString& title);
  bool isPause() const;
  // The cancel file: empty (a run may go on) or "3" (stop).
  void startRSyncOperation();
  void stopRSyncOperation();
  // The progress window shown with its title, and the hand-off of the backup set to the run
  // core's list writer, which starts the engines.
  void showProgressWindow(const QString& title);
  void handOffBackupSet(const QStringList& paths);
  // The job's progress window (daemon/windows/DaemonProgressWindow.h): made for the first job when
  // the program has a widget application, else null.
  DaemonProgressWindow* progressWindow() const;
  // The throttle controls and file (common/run/RunThrottle.h) for the job's account.
  void updateBandwidthThrottleInfo();
  std::optional<runs::RunThrottle::Controls> throttleControls() const;
  // The job's collections (daemon/launch/Launcher.h).
  void initializeRequiredDictionaryForBackup();
  void writeHardLimitDetailsToLogSendnotification();
  // The plain key of a private-key account for one run (daemon/launch/RunKeyCopy.h): a new
  // owner-only file in the daemon's 0700 key folder, removed when the run ends (and any left by
  // an earlier daemon at start-up).
  QString pvtKeySessionFileForUser(const QString& account);
  void removeLeftoverPrivateKeyCopies();
  // Asks the size program of the job's sizing to stop (daemon/launch/RunSizes.h).
  void stopSizeProgram();

  // The scheduled run on the run core (daemon/engines/): its engines, progress, errors and end.
  engines::ScheduledBackupRun* backupRun() const { return mBackupRun.get(); }
  // Both engines' retry counts to 0 and their retry flags off.
  void resetRetryCounts();
  bool anyRetryCount() const;

  // State the ticks read.
  VudizuvProcessLib* engineOne() const { return mEngineOne; }
  VudizuvProcessLib* engineTwo() const { return mEngineTwo; }
  bool isSystemInIdleState() const { return mIsSystemInIdleState; }
  const platform::ClockTimer& updateTimer() const { return updateTimer_; }
  const platform::ClockTimer& stopTransferTimer() const { return stopTransferTimer_; }
  const platform::ClockTimer& showProgressTimer() const { return showProgressTimer_; }
  VPSizeCalculator& backgroundSizeCalculator() { return *mBackgroundSizeCalculator; }

  // The local backup databases: records, flag plist, details and the 30-second upkeep
  // (daemon/database/DatabaseUpkeep.h; opened by initLDB, null before).
  daemonldb::DaemonLocalDatabase* localDatabase() const { return ldb_; }
  daemonldb::LDBUpkeep* ldbUpkeep() const { return databases_->upkeep(); }
  daemonldb::DatabaseUpkeep& databases() const { return *databases_; }
  // The database key of `path` for the running backup's account: with `forBackup` its machine
  // folder (while its multiple-Mac state is on) and, under the second brand, its sub-account root.
  QString ldbWindowsPathWithString(const QString& path, bool forBackup);

  // Continuous backup (daemon/continuous/ContinuousBackup.h), made at the first tick that asks
  // for it; a pass runs the ordinary ExecuteBackup with the pass's files.
  ContinuousBackup* continuousBackup() const { return cdp_.get(); }

  // ---- what the scheduled run and a continuous pass ask of the daemon (DaemonHosts.h) ----
  // Runs `work`; an exception ends the daemon (records flushed, `lmodeLine` traced).
  void guarded(const QString& lmodeLine, const std::function<void()>& work) override;
  void endProcess(int status) override;
  void writeSchedulerState(const QString& value);
  // The transfer tool a continuous pass runs.
  void setExecutorPath(const QString& path) { jobState().executorPath = path; }
  QString executorPath() const { return jobState().executorPath; }
  // The job's progress window made ready for the job (daemon/launch/JobProgressWindow.h).
  void prepareProgressWindow();

  // The quota file of the job's account ("" for a name that cannot make a file name).
  QString quotaFilePath();

 private:
  void checkForApplicationSupportFolders();
  bool writeSizeFlag(const QString& text);
  void stopBackgroundSizeCalculation();
  void updateLogoutState();
  QString schedulesArchivePath();

  System system_;
  DaemonContext context_;
  // The job's one state: made before the parts, which take it when they are made; the launcher
  // is the part that changes it.
  JobState state_;
  // The parts' hosts and the databases' part (its upkeep ends in the destructor, before the
  // fields its passes read).
  std::unique_ptr<engines::RunHost> runHost_;
  std::unique_ptr<daemonldb::DatabaseUpkeep> databases_;
  // The engines are the scheduled run's (made at start-up, kept for the daemon's life).
  std::unique_ptr<engines::ScheduledBackupRun> mBackupRun;
  VudizuvProcessLib* mEngineOne = nullptr;
  VudizuvProcessLib* mEngineTwo = nullptr;
  std::unique_ptr<RHSystemIdleTimer> mIdleTimer;
  std::unique_ptr<VPSizeCalculator> mBackgroundSizeCalculator;
  platform::ClockTimer updateTimer_, stopTransferTimer_, showProgressTimer_;

  bool mIsSystemInIdleState = false;
  bool mLogOnce = false;
  QString mBackugroundSizeCalculationUser;
  QDateTime mPreviousSizeCalculatedTime;
  quint64 kSizeCalculation = 9999999999999ULL;
  // The databases' part opened it (initLDB); the due check and the launch read it.
  daemonldb::DaemonLocalDatabase* ldb_ = nullptr;
  std::unique_ptr<ContinuousBackup> cdp_;

  // ---- the reporter (daemon/reports/), made with the controller ----
  // The job's status files and quota file, made over the launcher's job state.
  std::unique_ptr<JobStatusFiles> status_;
  std::unique_ptr<QuotaFile> quota_;
  std::unique_ptr<reports::Reporter::Host> reporterHost_;
  std::unique_ptr<reports::Reporter> reporter_;  // after its host: destroyed first

  // ---- the scheduler (daemon/schedule/Scheduler.h), made with the controller ----
  // The due check, the account checks, the roll after a job and their services.
  std::unique_ptr<schedule::Scheduler> scheduler_;
  // The account service given in the system's place of the scheduler's own (after the scheduler:
  // destroyed first).
  std::unique_ptr<schedule::AccountService> accounts_;

  // ---- the launcher (daemon/launch/): the job's start and hand-off with its tunnel, sleep and
  // wake, sizes and throttle; the last field, so it goes first after the destructor's body, and
  // a job's tunnel still ends after everything else ----
  std::unique_ptr<launch::Launcher::Host> launchHost_;
  std::unique_ptr<launch::Launcher> launcher_;
};
