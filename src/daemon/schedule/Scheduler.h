#pragma once
// The daemon's scheduler: the start-up re-arming of the schedules archive, the due check of the
// 5-second tick (which takes up at most one item, checks its account and quota, and hands the job
// on as one ScheduledJob value), the account check with the transfer tool in check mode and the
// server look-ups after it, the roll after a job, and the small services around them (the
// uninstall check, the accidental-backup guard, the reminder for accounts without jobs, the proxy
// credentials, the nearest item, the run's record).
//
// The job being taken up lives in the due check as a value and goes through its steps by
// reference; what the daemon and the parts after it need of it is handed to them with it.
// Every archive change is one read-modify-write under the archive's lock, applied to the item as
// it is on disk, so a change another program made since the tick's read is never lost.
#include "common/schedules/VudizuvScheduleItem.h"
#include "daemon/job/JobRecord.h"
#include "daemon/job/JobState.h"
#include "daemon/job/ScheduledJob.h"
#include "daemon/launch/JobStart.h"
#include "daemon/schedule/AccountChecks.h"
#include "daemon/schedule/AccountService.h"
#include "daemon/schedule/ScheduleRolls.h"
#include "daemon/system/DaemonContext.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <utility>

class DaemonLife;
class JobStatusFiles;
class QuotaFile;
namespace daemonldb {
class DatabaseUpkeep;
}
namespace engines {
class RunControl;
}
namespace launch {
class SchedulerTunnel;
}
namespace reports {
class Reporter;
}

namespace schedule {

// The scheduler is the daemon's own account service: its checks run the tool and ask the service.
// The due check asks the service in use (useAccountService), which is the scheduler itself unless
// one was given.
class Scheduler : public AccountService {
 public:
  // The parts the scheduler works with, each the daemon's own (a test gives its own over the
  // test's files): `context` gives the application files, the console user, the account names
  // of the job in hand, the session log and the requests; `state` is the job's state, which the
  // due check marks as it takes a job up and lets it go, and whose record (`state.record`) the
  // launch, the run and the reports share with it; `tunnel` is the job's SSL tunnel the account
  // check starts; `launch` starts the job the due check took up; `run` is the scheduled run,
  // asked to stop a continuous pass and for the quota as it sees it; `reporter` tells the user;
  // `quota` is the account's quota file; `status` the scheduler-state and application-status
  // files; `life` ends the daemon; `databases` answers the account's automatic-sync box.
  struct Parts {
    DaemonContext& context;
    JobState& state;
    launch::SchedulerTunnel& tunnel;
    launch::JobStart& launch;
    engines::RunControl& run;
    reports::Reporter& reporter;
    const QuotaFile& quota;
    JobStatusFiles& status;
    DaemonLife& life;
    daemonldb::DatabaseUpkeep& databases;
  };

  // What the scheduler keeps from one due check to the next, and only it reads.
  struct Memory {
    // A due check is in hand: its requests run the event loop, and the tick then must not start
    // a second one.
    bool dueCheckInHand = false;
    // When the due check asked a running continuous pass to stop for a due job.
    QDateTime continuousCancelAskedAt;
    // When each account's servers were last looked up: after a failed check or a network error
    // (hourly rule), and for TAV accounts before their jobs (daily rule).
    QHash<QString, QDateTime> lookUpTimes, dailyLookUpTimes;
    // A server look-up was made for the job in hand (at most one per job).
    bool scriptCallMade = false;
    // The background quota refresh: the account and time of the last one, and whether the
    // quota note was given since the account's jobs last rolled for it.
    QString lastUser;
    QDateTime previousJobExecutedTime;
    bool isQuotaExceededDisplayOnce = false;
    // The times the due check's rolls kept.
    schedulerolls::RollMarks marks;
    // A due job waits because the archive could not record it as running; told once until it can.
    bool unmarkedJobTold = false;
    // The roll after a job that the archive did not take (a full disk): how the job ended, when,
    // and the kept times the roll started from. It is written once the job's working files are
    // gone, or at a later tick; until then no item is taken up or rolled, since the roll moves
    // every item marked running.
    struct OwedRoll {
      schedulerolls::JobEnd end;
      QDateTime at;
      schedulerolls::RollMarks marks;
    };
    std::optional<OwedRoll> owedRoll;
  };

  explicit Scheduler(const Parts& parts);

  // The account service the due check and the look-ups ask from now on (the scheduler's own until
  // then); it must outlive the scheduler's use of it.
  void useAccountService(AccountService& accounts) { accounts_ = &accounts; }

  Memory& memory() { return memory_; }
  AccountChecks& accountChecks() { return accountChecks_; }
  QString schedulesArchivePath();

  // ---- start-up and the tick ----
  void resettingOldSchedules();
  void configureScheduledItems();
  // Ends the daemon (after its clean-up) when the uninstaller asks for it.
  void checkKillForUninstall();
  // The due check: takes up at most one due item and hands its job on.
  void readReferenceFile();
  // The roll after a job (when the job taken up is to be rolled); `backupSetFile` is traced. A
  // roll the archive does not take is kept and written by writeWhatTheEndOwes.
  void postScheduleSettings(const QString& backupSetFile);
  // What a job's end could not write (a full disk), written now where it can be: the roll of the
  // job's item and, with no job in hand, the removal of the application-status marks. Called once
  // the job's working files are removed and at every tick; false while the roll is still owed.
  bool writeWhatTheEndOwes();

  // ---- the account check (the transfer tool in check mode, its output in "SchedulerLoginInfo")
  bool checkAccount(const QString& loginName, ScheduledJob& job) override;
  bool isLoginSuccess();
  // The account-details look-up after a failed check (3 tries, 30/60/60 s apart on the clock):
  // the account's servers from the service into `job`; NO for a refused or unreachable account.
  bool lookUpAccount(const QString& loginName, const QString& password, ScheduledJob& job) override;
  // The server look-ups after a failed login or a network error (at most hourly, sooner after an
  // account move) and before a TAV account's job (daily): the account's jobs and login details
  // take the servers learned. At most one per job; YES when nothing had to be done or the
  // look-up succeeded.
  bool makeScriptCall(const QString& loginName, ScheduledJob& job);
  bool makeScriptCallPerDay(const QString& loginName, ScheduledJob& job);
  // Puts `job`'s server names for the account into the login-details file at `path` (an existing
  // file only) and takes its quota server when the job has none.
  void writeLoginDetails(const QString& path, const QString& loginName, ScheduledJob& job);
  // The check before a continuous pass of `job`: the direct connection, the test-server switch
  // and the job's destination prefix; NO when the account has no transfer server.
  bool isValidTavUser(ScheduledJob& job);
  bool checkContinuousAccount(ScheduledJob& job) override { return isValidTavUser(job); }
  // The account's total quota asked again when little is left, and recalculated without one.
  void refreshQuota(const ScheduledJob& job) override;

  // ---- services ----
  // The accidental-backup guard: while the marker file exists, YES when `job` is not to start:
  // the user answered "No" (the account's jobs are removed), or nobody can be asked for want of
  // a display (the job is put off until there is one).
  bool shouldSkipBackupForUser(const QString& accountName, const ScheduledJob& job);
  bool isConsoleUserPresent();
  // Tells the user once, in the daemon's session log and a desktop notification, about each
  // copy of an unreadable schedules archive that was kept aside (its jobs are gone).
  void reportKeptAsideSchedules();
  // The TAV tool's two "--bw-file=" options for `account` (the name the user signs in with): the
  // files the daemon's throttle, the main application and the status menu's pause write.
  static std::pair<QString, QString> bandwidthFileOptions(const QString& account);
  void checkForNoScheduledJobs(const QList<VudizuvScheduleItem>& items);
  void displayNoScheduledJobsAlertForUser(const QString& name);
  std::optional<VudizuvScheduleItem> nextScheduledItem();
  // The run's record, built once per run and uploaded through OnlineLogController; `job` is the
  // job whose run ended.
  void uploadSessionLog(const QString& message, const ScheduledJob& job);

 private:
  void rollNotDueItem(const VudizuvScheduleItem& item, const QDateTime& now);
  // Writes `roll` to the archive; `marks` gets the kept times as the roll leaves them. True when
  // written.
  bool writeRoll(const Memory::OwedRoll& roll, schedulerolls::RollMarks& marks,
                 const std::function<void(const QString&)>& sessionLine = {});
  // With no job in hand: an item still marked running (a job whose end was lost) moves on as
  // after its job, so no item waits for a run that no one holds.
  void releaseStrandedItems();
  // Makes `job` of `item`; false when the job is not to start.
  bool prepareDueItem(const VudizuvScheduleItem& item, ScheduledJob& job);
  // False when the daemon ends (an old version); else the tick goes on with the next item.
  bool accountCheckFailed(const VudizuvScheduleItem& item, const ScheduledJob& job);
  // Marks the item as running in the archive; false when it is no longer there or the archive
  // could not be written (the job is then not to start).
  bool markTakenUpItem(const VudizuvScheduleItem& item);
  bool quotaGateRefuses(const VudizuvScheduleItem& item, const ScheduledJob& job, const QDateTime& now);
  void runCheckMode(const QStringList& arguments, const ScheduledJob& job);
  // The account's jobs take `job`'s servers; answers the shown name of the last one (empty when
  // the account has none).
  QString applyLookUpToJobs(const QString& loginName, const ScheduledJob& job);
  void applyLookUp(const QString& loginName, ScheduledJob& job);
  void waitOnClock(qint64 seconds);
  // The reports of `job`, which becomes the job in hand they read.
  void report(const ScheduledJob& job, const QString& message);
  // The transfers of an earlier job or check stopped: the cancel file says stop, the tunnel ends.
  void stopPreviousTransfers();

  DaemonContext& context_;
  JobState& state_;
  AccountService* accounts_ = this;
  // The scheduler's record of the job in hand (the job state's).
  JobRecord& job_;
  launch::SchedulerTunnel& tunnel_;
  launch::JobStart& launch_;
  engines::RunControl& run_;
  reports::Reporter& reporter_;
  const QuotaFile& quota_;
  JobStatusFiles& status_;
  DaemonLife& life_;
  daemonldb::DatabaseUpkeep& databases_;
  AccountChecks accountChecks_;
  Memory memory_;
  // The context of the scheduler's delayed calls: none outlives it.
  QObject timers_;
};

}  // namespace schedule
