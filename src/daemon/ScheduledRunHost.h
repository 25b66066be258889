/*
 * Gives the run engines an interface to the daemon in place of the controller itself, so they
 * depend on RunHost alone. The run calls the overrides, and the implementation turns them into
 * calls on the one controller given at construction.
 */
#pragma once
// The daemon controller as the scheduled run's host: the job's flags and files, the clean-ups,
// the progress window, the local database and the reports, each handed on to the controller's
// operation of that name (which tests of the controller may replace).
#include "daemon/engines/RunHost.h"

// Naming the class is enough here, because the header only holds a reference to it. The
// controller's full header is needed in the implementation alone.
class VudizuvDaemonController;

class DaemonRunHost : public engines::RunHost {
 public:
  // Explicit, so a controller is never turned into a host silently where a RunHost is expected.
  explicit DaemonRunHost(VudizuvDaemonController& controller) : controller_(controller) {}

  QString accountName() const override;
  QString sessionFile() const override;
  QString applicationFile(int id) override;
  RunBook& runBook() override;
  JobReport& jobReport() override;
  void setBackupRunning(bool running) override;
  void jobEnded() override;
  bool isContinuousPass() const override;
  void continuousPassEnded() override;
  bool isScheduledBackup() const override;
  void scheduledBackupEnded() override;
  bool usesTunnel() const override;
  void useDirectConnection() override;
  void publishCounts(const engines::JobCounts& counts) override;
  void clearStopRequests() override;
  void cleanUpDone() override;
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
  void logSessionLine(const QString& line) override;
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

 private:
  // Borrowed, not owned: the controller must outlive this host. Being a reference, it cannot be
  // null or be pointed at another controller later.
  VudizuvDaemonController& controller_;
};
