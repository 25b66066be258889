#pragma once
// What a scheduled run (ScheduledBackupRun and its ending) asks of the daemon around it: the
// job's flags the ticks read, the daemon's files and clean-ups, the progress window, the local
// database and the reports that follow the run's end. The daemon gives one; tests give a double.
//
// Main thread only, except where a method says otherwise.
#include <QString>
#include <QVariantMap>

#include <array>
#include <functional>

struct JobReport;
struct RunBook;
class DaemonProgressWindow;
namespace daemonldb {
class DaemonLocalDatabase;
}

namespace engines {

class RunHost {
 public:
  virtual ~RunHost() = default;

  virtual JobReport& jobReport() = 0;
  // The account's servers are looked up again (after a failed login, or a move of the account).
  virtual void lookUpServers(bool accountMoved) = 0;
  // The account's quota is used up, as the daemon sees it.
  virtual bool quotaExceeded() = 0;
  // The used quota (MB) goes into the account's quota file.
  virtual void recordUsedQuota(double usedMB) = 0;
  // The cut-off time was reached: the daemon stops the transfer.
  virtual void stopForCutOff() = 0;

  // The transfer tool of the job ("" until a job or a continuous pass chose one); the run chooses
  // the one of the account's kind when none is chosen yet.
  virtual QString executorPath() const = 0;
  virtual void setExecutorPath(const QString& path) = 0;
  // Whether `login`'s account uses the default key rather than a private key of its own.
  virtual bool isDefaultKeySet(const QString& login) = 0;
  // The run's plain copy of `account`'s private key, made at the first asking ("" without one).
  virtual QString runKeyFile(const QString& account) = 0;
  // The account's quota file ("" when there is none for the job's account) and its details (MB).
  virtual QString quotaFile() = 0;
  virtual QVariantMap quotaDetails() = 0;
  // The two engines' bandwidth files of a TAV account.
  virtual std::array<QString, 2> bandwidthFiles() const = 0;

  // ---- the daemon's files, processes and windows ----
  virtual void closeProgressWindow() = 0;
  // Null when the daemon shows none.
  virtual DaemonProgressWindow* progressWindow() = 0;
  // The scheduler's settings written back after the run.
  virtual void postScheduleSettings() = 0;
  // The cancel file: empty (the tool may run, an upload included) or a stop.
  virtual void allowTransfers() = 0;
  virtual void stopTransfers() = 0;
  // Scheduler state "0" and the application-status entry gone.
  virtual void writeStateIdle() = 0;
  virtual void clearSchedulerBackupStatus() = 0;
  // The tunnel and the processes this daemon started.
  virtual void cleanExecutables() = 0;
  virtual void stopSizeCalculation() = 0;
  virtual void killFileManagers() = 0;
  virtual void writeLogoutLine() = 0;
  // The job's sizes, collections and key copy released.
  virtual void releaseRunCollections() = 0;
  virtual void deleteProcessFileList() = 0;
  // A TAV account's backed-up file, for its thumbnails.
  virtual void backedUpFile(const QString& path) = 0;
  // Runs `work`; an exception ends the daemon (records flushed, `lmodeLine` traced).
  virtual void guarded(const QString& lmodeLine, const std::function<void()>& work) = 0;
  // Null before the daemon opened its databases.
  virtual daemonldb::DaemonLocalDatabase* localDatabase() = 0;

  // ---- the reports ----
  // The report after the job: desktop, e-mail and the run's record.
  virtual void sendReports(const QString& message) = 0;
  virtual void showNotification(const QString& message) = 0;
  virtual void reportQuotaExceeded() = 0;
  virtual void reportHardLimit() = 0;
  // The job's item counts a missed backup (`message` "" when the item counts none of its own).
  virtual void countFailure(const QString& message) = 0;
  // The run's grade goes up with its session record.
  virtual void uploadSessionRecord(const QString& message) = 0;
  // The power-off after the job, when asked for.
  virtual void shutdownCheck() = 0;
};

}  // namespace engines
