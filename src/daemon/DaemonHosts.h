#pragma once
// The daemon controller as the host of its parts: each host hands what its part asks on to the
// controller's operation of that name. `daemonHosts` makes them for the daemon.
#include "daemon/VudizuvDaemonController.h"
#include "daemon/schedule/Scheduler.h"
#include "daemon/continuous/ContinuousBackup.h"

// The daemon's own hosts for `controller`'s parts.
VudizuvDaemonController::Hosts daemonHosts(VudizuvDaemonController& controller);

// Continuous backup's host: the job flags, the account check, the quota file, the session record
// and the ordinary ExecuteBackup, which a pass runs with its own files.
class DaemonContinuousHost : public ContinuousBackup::Host {
 public:
  explicit DaemonContinuousHost(VudizuvDaemonController& controller) : controller_(controller) {}

  void cancelBackupProcess() override;
  bool shouldExecuteBackupForUser(const QString& account) override;
  void setUserData(const QVariantMap& lastLogin) override;
  bool isValidTavUser(const QString& account) override;
  void accountCheckFailed(const QString& account) override;
  void setTAVBandwidthFileForUser(const QString& account) override;
  void setOperationStartTime(const QString& time) override;
  void executeBackup(const ContinuousBackup::Pass& pass) override;
  void endProcess(int status) override;
  void guarded(const std::function<void()>& work) override;

 protected:
  VudizuvDaemonController& controller_;
};

// The scheduler's host: the controller's files, flags and operations, and the hand-off of the job
// the due check made to the launcher.
class DaemonSchedulerHost : public schedule::Scheduler::Host {
 public:
  explicit DaemonSchedulerHost(VudizuvDaemonController& controller) : controller_(controller) {}

  QByteArray executeAsynchronousScript(const QString& url, platform::Error* error) override;
  QString quotaFilePath() override;
  QVariantMap getQuotaDetails() override;
  void updateQuotaDetails(const QVariantMap& details) override;

  QString executorPath() override;
  void setExecutorPath(const QString& path) override;
  void newJobTakenUp() override;
  void resetBackupCountVariables() override;
  void setTAVBandwidthFileForUser(const QString& login) override;

  bool isQuotaExceeded(const QString& account) override;
  bool shouldExecuteBackupForUser(const QString& account) override;
  bool isAutosyncEnabledForUser(const QString& account) override;
  bool putOffUntilDisplay(const VudizuvScheduleItem& item) override;

  void killPreviousTransfers() override;
  void cleanupLogFiles() override;
  void cancelContinuousPass() override;
  void endProcess(int status) override;
  void writeSchedulerState(const QString& value) override;

  QVariantMap notificationInfoForMessage(const QString& message) override;
  void showDesktopNotification(const QVariantMap& info) override;
  void sendNotificationReports(const ScheduledJob& job, const QString& message) override;
  void reportQuotaExceeded(const ScheduledJob& job) override;
  void writeLogoutLine() override;
  void writeBackupFailureCountToFile(const VudizuvScheduleItem& item, const QString& message) override;
  void checkBackupFailurNotification(const VudizuvScheduleItem& item) override;
  void displayNoScheduledJobsAlert(const QString& name) override;



 protected:
  VudizuvDaemonController& controller_;
};
