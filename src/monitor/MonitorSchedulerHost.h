#pragma once
// What the monitor's schedules window knows of the account: the monitor has no session of its
// own, so the account that last signed in to the main application stands for it, read afresh
// from the last-login details at each question (a sign-in meanwhile is seen at once).
#include "widgets/VudizuvSchedulerController.h"

#include <QVariantMap>

class MonitorSchedulerHost : public SchedulerHost {
 public:
  QString currentTransferLogin() const override;
  QString currentVudizuvUserName() const override;
  QString currentDerivudUserPassword() const override;
  QString currentDerivudUserAtServer() const override;
  QString currentDerivudUserAtServerForScheduler() const override;
  QString currentDerivudServer() const override;
  // The account's backup-set file, which the main application keeps; "" when it has none.
  QString currentDerivudProcessReferenceFile() override;
  QString currentUseSSLState() const override;
  bool desktopNotificationPreference() const override { return true; }
  QString currentQuotaServer() const override;
  // Asked only for the first sign-in's default job, which the main application makes.
  bool startMissedScheduleBackupPreference() const override { return false; }
  // The monitor makes no machine-named folder, saves no backup set before the archive (the main
  // application keeps it) and has no main window to show the next job in.
  void createFolderForMultiplePCBackup(const QString&, const QString&) override {}
  QString multiplePCFolderName() const override { return {}; }
  void saveBackupSet() override {}
  void displayNextSchedule() override {}

 private:
  QVariantMap details() const;
  QString value(const char* key) const;
};
