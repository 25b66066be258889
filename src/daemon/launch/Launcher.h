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
// only that. What a launch asks of the daemon is its Host's.
#include "common/run/RunThrottle.h"
#include "daemon/job/JobState.h"
#include "daemon/job/RunBook.h"
#include "daemon/job/ScheduledJob.h"
#include "daemon/launch/JobStart.h"
#include "daemon/launch/RunKeyCopy.h"
#include "daemon/launch/RunSizes.h"
#include "daemon/launch/SchedulerTunnel.h"
#include "daemon/launch/SleepWake.h"
#include "daemon/system/DaemonContext.h"
#include "daemon/job/JobReport.h"
#include "platform/ClockTimer.h"

#include <QByteArray>
#include <QDateTime>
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

class Launcher : public JobStart {
 public:
  // What a launch asks of the daemon. The tunnel's, sleep and wake's and the sizes' questions are
  // part of it: the launcher hands its host on to them.
  class Host : public SchedulerTunnel::Host, public SleepWake::Host {
   public:
    // Application file `id` (daemon/system/DaemonFileTable.h) for the daemon's console user:
    // one answer to the question the tunnel and sleep and wake ask.
    // Ends the daemon with `status`, after the engines' pending records are written
    // (flushPendingRecords).
    virtual void endProcess(int status) = 0;
    virtual void flushPendingRecords() = 0;

    // The user is idle (the throttle's value follows it).
    virtual bool isSystemInIdleState() = 0;
    // The transfer tool the job runs.
    virtual QString executorPath() = 0;
    // The scheduler-state file, and the application-status file's "Schedule" (and "CDP") entry.
    virtual void writeSchedulerState(const QString& value) = 0;
    virtual void setSchedulerBackupStatus() = 0;
    virtual void clearSchedulerBackupStatus() = 0;
    // Ends what an earlier job left running, and trims the daemon's logs.
    virtual void killPreviousTransfers() = 0;
    virtual void cleanupLogFiles() = 0;

    // The scheduler's side: the account's automatic sync, its quota, the account's kind of key
    // and the roll of the job's item after it.
    virtual bool isAutosyncEnabledForUser(const QString& account) = 0;
    virtual bool isQuotaExceededforUser(const QString& account) = 0;
    virtual QVariantMap getQuotaDetails() = 0;
    virtual bool isDefaultKeySetForUser(const QString& login) = 0;
    virtual void postScheduleSettings() = 0;

    // The run's side: its working files and log-out line, its engines (1 and 2, null before
    // they are made), their retries, the local database and the hand-off of the backup set to
    // the run core.
    virtual void deleteProcessFileList() = 0;
    virtual void logoutStr() = 0;
    virtual VudizuvProcessLib* engine(int number) = 0;
    virtual void resetRetryCounts() = 0;
    virtual bool anyRetryCount() = 0;
    virtual daemonldb::DaemonLocalDatabase* localDatabase() = 0;
    virtual void handOffBackupSet(const QStringList& paths) = 0;



    // The reports of a job that ends before its transfer: the quota note, the item's failure
    // count and its notification, the desktop and e-mail reports.
    virtual void writeQuotaExcededDetailsToLogSendnotification() = 0;
    virtual void writeBackupFailureCountToFile(const VudizuvScheduleItem& item, const QString& message) = 0;
    virtual void checkBackupFailurNotification(const VudizuvScheduleItem& item) = 0;
    virtual void sendNotificationReports(const QString& message) = 0;
  };

  // `context` gives the application files, the console user, the account names of the job and
  // the session log; `state` is the job's state, which the launcher is the one part to change
  // (the daemon makes it before its parts, so that each takes it when it is made).
  Launcher(DaemonContext& context, JobState& state, Host& host);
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
  bool isPause() const { return throttle_.isPause(); }
  // The throttle: the value file for the account and the idle state, the refresh every 3 s from
  // the job's start until its window closes, the window's controls.
  void bandwidthThrottingValueWriteToFile();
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
  void releaseRunCollections();

  // The job's one state: the job in hand, its run book and where it is. The launcher owns it.
  JobState& state() { return state_; }
  const JobState& state() const { return state_; }

  SchedulerTunnel& tunnel() { return *tunnel_; }
  SleepWake& sleepWake() { return *sleepWake_; }
  RunSizes& sizes() { return *sizes_; }
  // The job's progress window, wired to this launcher.
  JobProgressWindow& progressWindow() { return *progressWindow_; }
  // The plain key copy of the job's run.
  RunKeyCopy& keyCopy() { return keyCopy_; }

 private:
  void prepareAndHandOff(const ScheduledJob& job);
  bool endsBeforeTransfer(const ScheduledJob& job);
  void endWithDamagedBackupSet(const ScheduledJob& job);
  bool progressWindowMayShow();
  bool enginesRunning();

  DaemonContext& context_;
  JobState& state_;
  Host& host_;
  ScheduledJob& job_ = state_.job;
  RunBook& run_ = state_.run;
  std::unique_ptr<SchedulerTunnel> tunnel_;
  std::unique_ptr<SleepWake> sleepWake_;
  std::unique_ptr<RunSizes> sizes_;
  RunKeyCopy keyCopy_;
  runs::RunThrottle throttle_;
  std::optional<runs::RunThrottle::Controls> throttleControls_;
  platform::ClockTimer throttleTimer_;
  // The receiver of the timers' calls, so that none reaches a launcher that is gone.
  QObject timers_;
  // Last: its buttons reach everything above.
  std::unique_ptr<JobProgressWindow> progressWindow_;
};

}  // namespace launch
