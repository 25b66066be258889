#pragma once
// The daemon controller as continuous backup's host: its job flags, the account check, the quota
// file, the session record and the ordinary ExecuteBackup, which a pass runs with its own files.
#include "daemon/scheduling/ContinuousBackup.h"

class VudizuvDaemonController;

class DaemonContinuousHost : public ContinuousBackup::Host {
 public:
  explicit DaemonContinuousHost(VudizuvDaemonController& controller) : controller_(controller) {}

  QString applicationFile(int id, const QString& account) override;
  bool isJobRunning() override;
  void setJobRunning(bool running) override;
  bool isPassRunning() override;
  void setPassRunning(bool running) override;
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

 private:
  VudizuvDaemonController& controller_;
};
