#pragma once
// The daemon controller as the host of its parts: each host hands what its part asks on to the
// controller's operation of that name. `daemonHosts` makes them for the daemon.
#include "daemon/VudizuvDaemonController.h"
#include "daemon/engines/RunHost.h"
#include "daemon/launch/Launcher.h"
#include "daemon/reports/Reporter.h"

// The daemon's own hosts for `controller`'s parts.
VudizuvDaemonController::Hosts daemonHosts(VudizuvDaemonController& controller);

// The scheduled run's host: the job's flags and files, the clean-ups, the progress window, the
// local database and the reports.
class DaemonRunHost : public engines::RunHost {
 public:
  explicit DaemonRunHost(VudizuvDaemonController& controller) : controller_(controller) {}

  JobReport& jobReport() override;
  void lookUpServers(bool accountMoved) override;
  bool quotaExceeded() override;
  void recordUsedQuota(double usedMB) override;
  void stopForCutOff() override;

  void closeProgressWindow() override;
  DaemonProgressWindow* progressWindow() override;
  void postScheduleSettings() override;
  void allowTransfers() override;
  void stopTransfers() override;
  void writeStateIdle() override;
  void clearSchedulerBackupStatus() override;
  void cleanExecutables() override;
  void stopSizeCalculation() override;
  void killFileManagers() override;
  void writeLogoutLine() override;
  void releaseRunCollections() override;
  void deleteProcessFileList() override;
  void backedUpFile(const QString& path) override;
  void guarded(const QString& lmodeLine, const std::function<void()>& work) override;
  daemonldb::DaemonLocalDatabase* localDatabase() override;

  void sendReports(const QString& message) override;
  void showNotification(const QString& message) override;
  void reportQuotaExceeded() override;
  void reportHardLimit() override;
  void countFailure(const QString& message) override;
  void uploadSessionRecord(const QString& message) override;
  void shutdownCheck() override;

  // What the hand-off, the cancel and the quota test read of the daemon.
  QString executorPath() const override;
  void setExecutorPath(const QString& path) override;
  bool isDefaultKeySet(const QString& login) override;
  QString runKeyFile(const QString& account) override;
  QString quotaFile() override;
  QVariantMap quotaDetails() override;
  std::array<QString, 2> bandwidthFiles() const override;

 protected:
  VudizuvDaemonController& controller_;
};

// The launcher's host: the job's flags, names and files, the scheduler's bookkeeping of the job,
// the run's collections, engines and hand-off, the key file, the progress window and the reports
// of a job that ends before its transfer.
class DaemonLaunchHost : public launch::Launcher::Host {
 public:
  explicit DaemonLaunchHost(VudizuvDaemonController& controller) : controller_(controller) {}

  QString pathForApplicationFile(int id) override;
  void guarded(const QString& lmodeLine, const std::function<void()>& work) override;
  void endProcess(int status) override;
  void flushPendingRecords() override;
  bool isSystemInIdleState() override;
  QString executorPath() override;
  void writeSchedulerState(const QString& value) override;
  void setSchedulerBackupStatus() override;
  void clearSchedulerBackupStatus() override;
  void killPreviousTransfers() override;
  void cleanupLogFiles() override;
  bool isAutosyncEnabledForUser(const QString& account) override;
  bool isQuotaExceededforUser(const QString& account) override;
  QVariantMap getQuotaDetails() override;
  bool isDefaultKeySetForUser(const QString& login) override;
  void postScheduleSettings() override;
  void deleteProcessFileList() override;
  void logoutStr() override;
  VudizuvProcessLib* engine(int number) override;
  void resetRetryCounts() override;
  bool anyRetryCount() override;
  daemonldb::DaemonLocalDatabase* localDatabase() override;
  void handOffBackupSet(const QStringList& paths) override;
  void writeQuotaExcededDetailsToLogSendnotification() override;
  void writeBackupFailureCountToFile(const VudizuvScheduleItem& item, const QString& message) override;
  void checkBackupFailurNotification(const VudizuvScheduleItem& item) override;
  void sendNotificationReports(const QString& message) override;

 protected:
  VudizuvDaemonController& controller_;
};

// The reporter's host: the job in hand's account files, quota and next job, the console user, the
// proxy, the session record's upload and the Time Machine attribute lists.
class DaemonReporterHost : public reports::Reporter::Host {
 public:
  explicit DaemonReporterHost(VudizuvDaemonController& controller) : controller_(controller) {}

  bool isQuotaExceeded(const QString& account) override;
  std::optional<VudizuvScheduleItem> nextScheduledItem() override;

 protected:
  VudizuvDaemonController& controller_;
};
