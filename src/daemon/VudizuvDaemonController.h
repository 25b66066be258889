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
#include "daemon/job/JobRecord.h"
#include "daemon/job/JobState.h"
#include "daemon/job/RunBook.h"
#include "daemon/job/ScheduledJob.h"
#include "daemon/reports/Reporter.h"
#include "daemon/system/BackgroundSizeResponder.h"
#include "daemon/system/DaemonContext.h"
#include "daemon/system/DaemonFileTable.h"
#include "daemon/system/DaemonLife.h"
#include "daemon/system/JobStatusFiles.h"
#include "daemon/system/QuotaFile.h"
#include "platform/ClockTimer.h"
#include "platform/System.h"

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include "daemon/continuous/ContinuousBackup.h"
#include "daemon/database/DatabaseUpkeep.h"
#include "daemon/launch/Launcher.h"
#include "daemon/schedule/Scheduler.h"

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
                                                     reports::Reporter::System system)>
        reporter;
    // The account service the scheduler asks, made over the scheduler's own (the tool in check
    // mode and the service's requests), which it may hand questions on to; the scheduler's own
    // when empty.
    std::function<std::unique_ptr<schedule::AccountService>(schedule::AccountService& own)> accounts;
    // The hand-off of a launched job's backup set (by default to the scheduled run, which starts
    // the engines); tests take it to watch a launch without a transfer.
    std::function<void(const QStringList& paths)> handOff;
  };

  explicit VudizuvDaemonController(System system, QObject* parent = nullptr);
  ~VudizuvDaemonController() override;

  // Start-up: the shared files, the clean-up of earlier runs, the timers.
  void awakeFromNib();

  // The three ticks (5 s, 10 s, 5 s).
  void checkForUpdate();
  void checkForStopTransfer();
  void checkForShowProgress();
  // A stop ("3") or cut-off ("5") request in the scheduler-state file is acted on: by the 10 s
  // tick, and at once when the file's folder changes (the other programs write it by an atomic
  // rename). A stop with no job in hand is cleared, with a trace line only.
  void actOnStopRequest();

  // The script commands, as the D-Bus object hands them on.
  void handleCancelBackupCommand();
  void handleShowProgressCommand();

  // The main application's background sizing requests, through the size flag file.
  void backupSetDidChange();
  void unscheduleSizeCalculation();
  void restartSizeCalculation();

  // Processes. YES for one copy or more.
  static bool isApplicationRunning(const QString& name);
  // Ends the size helper `pid` when it is one of this daemon's calculators' (the job's or the
  // background one's) and runs right now.
  void killFileManagerWithProcessID(qint64 pid);
  // The cancel file raised and the job's tunnel ended: what an earlier job left running stops.
  void killPreviousDerivudSchRsyncExecutables();

  // DaemonLife: runs `work`; an exception ends the daemon (records flushed, `lmodeLine` traced).
  void guarded(const QString& lmodeLine, const std::function<void()>& work) override;
  void endProcess(int status) override;

  // The 5-second tick sets continuous backup up (first brand only), made at the first tick.
  void initializeCDP();
  ContinuousBackup* continuousBackup() const { return cdp_.get(); }
  // The local backup databases: records, flag plist, details and the 30-second upkeep (opened by
  // initLDB, null before).
  void initLDB();
  daemonldb::DaemonLocalDatabase* localDatabase() const { return ldb_; }
  daemonldb::LDBUpkeep* ldbUpkeep() const { return databases_->upkeep(); }
  daemonldb::DatabaseUpkeep& databases() const { return *databases_; }

  // ---- the parts, as the program's other faces and tests reach them ----
  // What every part uses: application files, the console user, the account names of the job in
  // hand, the session log, the trace and requests.
  DaemonContext& context() { return context_; }
  // The job's one state: the job in hand (the one the due check handed on, or the one its report
  // is about), its run book and where the job is. Tests set it up as a due check would.
  JobState& jobState() { return state_; }
  const JobState& jobState() const { return state_; }
  JobStatusFiles& statusFiles() { return *status_; }
  const QuotaFile& quotaFile() const { return *quota_; }
  reports::Reporter& reporter() { return *reporter_; }
  // The launch of a scheduled job and the run it hands the job to.
  launch::Launcher& launcher() { return *launcher_; }
  engines::ScheduledBackupRun* backupRun() const { return &launcher_->run(); }
  schedule::Scheduler& scheduler() { return *scheduler_; }
  // The account service the scheduler asks (the scheduler itself unless the system gave one).
  schedule::AccountService& accountService() const { return accounts_ ? *accounts_ : *scheduler_; }

  // State the ticks read.
  VudizuvProcessLib* engineOne() const { return engineOne_; }
  VudizuvProcessLib* engineTwo() const { return engineTwo_; }
  const platform::ClockTimer& updateTimer() const { return updateTimer_; }
  const platform::ClockTimer& stopTransferTimer() const { return stopTransferTimer_; }
  const platform::ClockTimer& showProgressTimer() const { return showProgressTimer_; }
  VPSizeCalculator& backgroundSizeCalculator() { return *backgroundSizeCalculator_; }

 private:
  void checkForApplicationSupportFolders();
  bool writeSizeFlag(const QString& text);
  void stopBackgroundSizeCalculation();
  void updateLogoutState();

  System system_;
  DaemonContext context_;
  // The job's one state: made before the parts, which take it when they are made; the launcher
  // is the part that changes it.
  JobState state_;
  // The databases' part (its upkeep ends in the destructor, before the fields its passes read).
  std::unique_ptr<daemonldb::DatabaseUpkeep> databases_;
  // The engines are the scheduled run's (made with the launcher, kept for the daemon's life).
  VudizuvProcessLib* engineOne_ = nullptr;
  VudizuvProcessLib* engineTwo_ = nullptr;
  std::unique_ptr<RHSystemIdleTimer> idleTimer_;
  std::unique_ptr<VPSizeCalculator> backgroundSizeCalculator_;
  platform::ClockTimer updateTimer_, stopTransferTimer_, showProgressTimer_;
  QFileSystemWatcher stateWatch_;

  bool logOnce_ = false;
  QString backgroundSizeCalculationUser_;
  QDateTime previousSizeCalculatedTime_;
  quint64 sizeCalculation_ = 9999999999999ULL;
  // The databases' part opened it (initLDB); the due check and the launch read it.
  daemonldb::DaemonLocalDatabase* ldb_ = nullptr;
  std::unique_ptr<ContinuousBackup> cdp_;

  // ---- the job's status files and quota file, and the reporter, made over the job's state ----
  std::unique_ptr<JobStatusFiles> status_;
  std::unique_ptr<QuotaFile> quota_;
  std::unique_ptr<reports::Reporter> reporter_;

  // ---- the scheduler (daemon/schedule/Scheduler.h), made with the controller ----
  // The due check, the account checks, the roll after a job and their services.
  std::unique_ptr<schedule::Scheduler> scheduler_;
  // The account service given in the system's place of the scheduler's own (after the scheduler:
  // destroyed first).
  std::unique_ptr<schedule::AccountService> accounts_;

  // ---- the launcher (daemon/launch/): the job's start and hand-off with its tunnel, sleep and
  // wake, sizes, throttle and the scheduled run; the destructor ends it before the databases ----
  std::unique_ptr<launch::Launcher> launcher_;
};
