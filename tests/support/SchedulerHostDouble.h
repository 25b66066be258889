#pragma once
// The daemon as the scheduler's tests give it: application files of console user "alice" in the
// test's home, requests through the proxy settings, the quota file of the job's shown account,
// and a record of every report and end. The account service is AccountServiceDoubles.h's, the
// launch's side JobStartDouble below.
#include "common/logs/KVLogger.h"
#include "common/network/ProxyController.h"
#include "common/network/SynchronousWrapper.h"
#include "common/settings/QuotaDetails.h"
#include "daemon/launch/JobStart.h"
#include "daemon/launch/SchedulerTunnel.h"
#include "daemon/schedule/Scheduler.h"
#include "daemon/system/DaemonContext.h"
#include "daemon/system/DaemonFileTable.h"
#include "platform/Paths.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace vztest {

class SchedulerHostDouble : public schedule::Scheduler::Host {
 public:
  // The daemon's context the scheduler is made over: the files of `console` in the test's home.
  DaemonContext context{[this] { return console; }};

  // AccountChecks::Host
  QByteArray executeAsynchronousScript(const QString& url, platform::Error* error) override {
    ++scriptRequests;
    if (offline) {
      platform::setError(error, {QStringLiteral("test"), -1, QStringLiteral("offline"), {}});
      return {};
    }
    SynchronousWrapper wrapper;
    const ProxyController proxy =
        ProxyController::initWithProxyDetailsFilePath(context.pathForApplicationFile(daemonfile::ProxySetting));
    if (!proxy.proxyData().userName().isEmpty())
      wrapper.SetUserName(proxy.proxyData().userName(), proxy.proxyData().password());
    URLRequest request{QUrl(url)};
    return wrapper.sendSynchronousRequest(request, error);
  }
  QString quotaFilePath() override {
    return daemonfile::fillTemplate(context.pathForApplicationFile(daemonfile::UserDetailsPath),
                                    {context.shownAccountName()});
  }
  QVariantMap getQuotaDetails() override { return settings::QuotaDetails::getQuotaDetails(quotaFilePath()); }
  void updateQuotaDetails(const QVariantMap& details) override {
    settings::QuotaDetails::updateQuotaDetails(quotaFilePath(), details, [](const QString&) {});
  }

  // Scheduler::Host
  QString executorPath() override { return executor; }
  void setExecutorPath(const QString& path) override { executor = path; }
  void newJobTakenUp() override { ++jobsTakenUp; }
  void resetBackupCountVariables() override {}
  void setTAVBandwidthFileForUser(const QString& loginName) override { bandwidthFor << loginName; }

  bool isQuotaExceeded(const QString&) override { return quotaExceeded; }
  bool shouldExecuteBackupForUser(const QString& account) override { return !interactiveBackupOf.contains(account); }
  bool isAutosyncEnabledForUser(const QString&) override { return false; }
  bool putOffUntilDisplay(const VudizuvScheduleItem& item) override {
    putOff << item;
    return true;
  }

  void killPreviousTransfers() override { ++kills; }
  void cleanupLogFiles() override { ++cleanUps; }
  void cancelContinuousPass() override { ++cancels; }
  void endProcess(int status) override { exits << status; }
  void writeSchedulerState(const QString& value) override { schedulerState = value; }

  QVariantMap notificationInfoForMessage(const QString& message) override { return {{QStringLiteral("Message"), message}}; }
  void showDesktopNotification(const QVariantMap& info) override { notifications << info; }
  void sendNotificationReports(const ScheduledJob& job, const QString& message) override {
    reports << message;
    reportedJobs << job;
  }
  void reportQuotaExceeded(const ScheduledJob& job) override {
    reports << QStringLiteral("<quota>");
    reportedJobs << job;
  }
  void writeLogoutLine() override { ++logoutLines; }
  void writeBackupFailureCountToFile(const VudizuvScheduleItem&, const QString& message) override { failures << message; }
  void checkBackupFailurNotification(const VudizuvScheduleItem&) override {}
  void displayNoScheduledJobsAlert(const QString& name) override { reminders << name; }


  // The daemon's state as the scheduler sets it.
  QString console = QStringLiteral("alice");
  QString executor, schedulerState;
  // Answers.
  QStringList interactiveBackupOf;
  bool quotaExceeded = false, offline = false;
  // Records.
  QStringList reports, failures, reminders, bandwidthFor;
  QList<ScheduledJob> reportedJobs;
  QList<VudizuvScheduleItem> putOff;
  QList<QVariantMap> notifications;
  QList<int> exits;
  int jobsTakenUp = 0, cancels = 0, kills = 0, cleanUps = 0, logoutLines = 0, scriptRequests = 0;
};

// The launch as the due check meets it: the machine folder and the cut-off are the test's to
// answer (by default the job goes to "/" without one); every start is recorded.
class JobStartDouble : public launch::JobStart {
 public:
  QString destinationFor(const QString& account) override {
    return destination ? destination(account) : QStringLiteral("/");
  }
  void readCutOff(ScheduledJob& job) const override {
    if (cutOff) cutOff(job);
  }
  void startProcessForUser(const ScheduledJob& job) override {
    started << job.login + QLatin1Char(' ') + job.userAtServer;
    jobs << job;
  }
  void startBackupProcessAfterDelay(const ScheduledJob& job) override {
    delayed << job.login + QLatin1Char(' ') + job.userAtServer;
  }

  std::function<QString(const QString&)> destination;
  std::function<void(ScheduledJob&)> cutOff;
  QStringList started, delayed;
  QList<ScheduledJob> jobs;
};

// The tunnel's side of the daemon for a scheduler under test: the same application files.
class TunnelHostDouble : public launch::SchedulerTunnel::Host {
 public:
  explicit TunnelHostDouble(SchedulerHostDouble& host) : host_(host) {}
  QString pathForApplicationFile(int id) override { return host_.context.pathForApplicationFile(id); }

 private:
  SchedulerHostDouble& host_;
};

}  // namespace vztest
