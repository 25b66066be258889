#pragma once
// The launch of a scheduled job that the due check has taken up (or of a continuous pass): the
// session log, the shared files marked running, the backup set, the early ends (quota, a transfer
// still marked running, a damaged or empty backup set, a private key this computer lacks, a job at
// its cut-off time), the SSL tunnel, the run's figures and throttle, the progress window and the
// hand-off of the backup set to the run core. Also the progress window's commands, the pause of a
// run, the throttle's refresh, the stop at the cut-off time and the upload of the attribute lists
// of Time Machine folders after a job.
//
// The launcher changes the job's state (JobState: the job in hand, its run book and where the job
// is) and owns the parts of a launch: the job's SSL tunnel, sleep and wake, the sizes of the job's backup
// set and the run's throttle. The launch sets the job in hand from the job it is handed and reads
// only that. It owns the scheduled run it hands jobs to, and answers what the run asks of it
// (engines::RunHost); the daemon's other parts it takes when it is made.
#include "common/run/RunThrottle.h"
#include "daemon/engines/RunHost.h"
#include "daemon/engines/RunParts.h"
#include "daemon/engines/ScheduledBackupRun.h"
#include "daemon/job/JobReport.h"
#include "daemon/job/JobState.h"
#include "daemon/job/RunBook.h"
#include "daemon/job/ScheduledJob.h"
#include "daemon/launch/JobStart.h"
#include "daemon/launch/RunKeyCopy.h"
#include "daemon/launch/RunSizes.h"
#include "daemon/launch/SchedulerTunnel.h"
#include "daemon/launch/SleepWake.h"
#include "daemon/system/DaemonContext.h"
#include "platform/ClockTimer.h"

#include <QByteArray>
#include <QDateTime>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class DaemonProgressWindow;
class VudizuvProcessLib;
namespace daemonldb {
class DaemonLocalDatabase;
}

namespace launch {

class JobProgressWindow;

class Launcher : public QObject,
                 public JobStart,
                 private engines::RunHost,
                 private SchedulerTunnel::Host,
                 private SleepWake::Host {
  Q_OBJECT

 public:
  // The hand-off of a job's backup set to the run (by default the launcher's own run, which
  // starts the engines); tests take it to watch a launch without a transfer.
  using HandOff = std::function<void(const ScheduledJob& job, const QStringList& paths)>;

  // `parts` are the daemon's parts a launch and its run work with: the context (application files,
  // console user, the job's account names, session log), the job's state, which the launcher is
  // the one part to change (the daemon makes it before its parts, so that each takes it when it
  // is made), the reporter, the quota file, the status files, the daemon's end and the databases.
  explicit Launcher(const engines::RunParts& parts, HandOff handOff = {});
  ~Launcher() override;
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // The job's start: its session log, the shared files marked running, its backup set, then
  // executeBackup. A continuous pass still ending puts the start 10 s later, in a session log of
  // its own (startBackupProcessAfterDelay).
  void startProcessForUser(const ScheduledJob& job) override;
  void startBackupProcessAfterDelay(const ScheduledJob& job) override;
  // Makes `job` the job in hand, prepares the transfer and hands the backup set on (a continuous
  // pass's paths are already in the run book). An exception ends the daemon, the key file gone.
  void executeBackup(const ScheduledJob& job) override;
  // The job's backup set from its file into the run book; a damaged file is kept aside.
  void readBackupSet(const QString& path);

  // The machine folder of the account's multiple-Mac backup ("/" without one) and its cut-off
  // time, as the job taken up now gets them.
  QString destinationFor(const QString& account) override;
  void readCutOff(ScheduledJob& job) const override;
  // Decides multiple-Mac backup for the job's account from the reply of the account's root
  // listing: an empty root (a reply of 20 characters or fewer, errors included) or a "_MAC"
  // folder in it turns it on with this Mac's folder, which becomes the destination; entries
  // without one turn it off, the destination is "/".
  void remoteListingRoot(const QByteArray& reply);

  // The job's SSL tunnel in front of its transfer server (none for a TAV account).
  void launchStunnel();

  // The show-progress command and the window's hide button.
  void showProgress();
  void hideShowProgress();
  // The pause button (answers its new title) and the pause file.
  QString pauseResume(const QString& title);
  void setPauseState(bool paused);
  // The start of a job: a pause left from before ends, one made on the main application's run of
  // the account under way holds (the job follows it). Answers the Pause button's title.
  QString endPauseForNewJob();
  // The job has ended: a pause made on it ends, one on the main application's run of the
  // account under way holds (engines::RunHost).
  void endPauseOfJob() override;
  bool isPause() const { return throttle_.isPause(); }
  // The job's stop was taken: its window says it is being canceled (the trace too, where no
  // window is made) until the job ends.
  void showCanceling();
  // A pause or resume of another program (the status menu's) through the shared pause files:
  // the job's pause state and its window follow, nothing is written. Looked at as the pause
  // files' folder changes (the other programs write them by an atomic rename), and on each
  // refresh.
  void followSharedPause();
  // The throttle: the value file for the account and the idle state, the refresh every 3 s from
  // the job's start until its window closes, the window's controls.
  void bandwidthThrottlingValueWriteToFile();
  void updateBandwidthThrottleInfo();
  std::optional<runs::RunThrottle::Controls> throttleControls() const { return throttleControls_; }
  runs::RunThrottle::Controls enableBandwidthThrottling(bool on);
  void throttleValueChosen(int value, bool throttleOn);
  void stopThrottleRefresh();
  bool isThrottleRefreshActive() const { return throttleTimer_.isActive(); }
  // The reset of the run's figures and throttle before a job.
  void loadBackupDefaults();
  // The stop of a scheduled job at its cut-off time.
  void stopBackupDueToCutoff(bool scheduledBackup);
  // The attribute lists of the set's Time Machine folders, uploaded after the job.
  void backupXattributes();

  // The job's collections: a new job gets its own sizing flag (so a sizing thread of an earlier
  // job never writes into it); at the job's end, or before it begins, its sizing stops and its
  // sizes, untransferred list and key copy go.
  void initializeRunCollections();
  void releaseRunCollections() override;

  // The job's one state: the job in hand, its run book and where it is.
  JobState& state() { return state_; }
  const JobState& state() const { return state_; }
  // The scheduled run the launch hands its jobs to.
  engines::ScheduledBackupRun& run() { return *backupRun_; }
  // The user is idle (or no longer): the throttle's value follows it during a transfer.
  void setUserIdle(bool idle);
  bool isUserIdle() const { return userIdle_; }

 Q_SIGNALS:
  // The job's item is to roll on to its next time (the scheduler does it).
  void scheduleRollDue();

 public:
  SchedulerTunnel& tunnel() { return *tunnel_; }
  SleepWake& sleepWake() { return *sleepWake_; }
  RunSizes& sizes() { return *sizes_; }
  // The job's progress window, wired to this launcher.
  JobProgressWindow& progressWindow() { return *progressWindow_; }
  // The plain key copy of the job's run.
  RunKeyCopy& keyCopy() { return keyCopy_; }

 private:
  // engines::RunHost: what the run asks of its launch.
  DaemonProgressWindow* shownProgressWindow() override;
  void closeProgressWindow() override;
  void stopForCutOff() override;
  void stopSizing() override;
  void stopTunnel() override;
  QString runKeyFile(const QString& account) override;
  // SchedulerTunnel::Host and SleepWake::Host: the application files and the daemon's guard.
  QString pathForApplicationFile(int id) override;
  void guarded(const QString& lmodeLine, const std::function<void()>& work) override;

  bool autosyncEnabledFor(const QString& account);
  void prepareAndHandOff(const ScheduledJob& job);
  bool endsBeforeTransfer(const ScheduledJob& job);
  void endWithDamagedBackupSet(const ScheduledJob& job);
  bool progressWindowMayShow();
  bool enginesRunning();

  engines::RunParts parts_;
  DaemonContext& context_;
  JobState& state_;
  // Takes the hand-off in the run's place when given.
  HandOff handOffWatch_;
  bool userIdle_ = false;
  ScheduledJob& job_ = state_.job;
  RunBook& run_ = state_.run;
  std::unique_ptr<SchedulerTunnel> tunnel_;
  std::unique_ptr<SleepWake> sleepWake_;
  std::unique_ptr<RunSizes> sizes_;
  RunKeyCopy keyCopy_;
  runs::RunThrottle throttle_;
  std::optional<runs::RunThrottle::Controls> throttleControls_;
  platform::ClockTimer throttleTimer_;
  // The account's pause-files folder, watched from the job's start until its refresh stops.
  QFileSystemWatcher pauseWatch_;
  // The receiver of the timers' calls, so that none reaches a launcher that is gone.
  QObject timers_;
  // Its buttons reach everything above.
  std::unique_ptr<JobProgressWindow> progressWindow_;
  // Last, so that it goes first: its list writer, while it is waited for, may still reach the
  // launch's parts above.
  std::unique_ptr<engines::ScheduledBackupRun> backupRun_;
};

}  // namespace launch
