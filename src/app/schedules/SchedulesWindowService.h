#pragma once
// The schedules window as the main window controller reaches it: one window, made when it is
// first asked for, that reads the signed-in session through the main window controller.
#include "app/session/SessionServices.h"
#include "widgets/VudizuvSchedulerController.h"

#include <memory>

namespace session {
class Session;
}  // namespace session

// The session answers the schedules window needs for the jobs it makes.
class SessionSchedulerHost : public SchedulerHost {
 public:
  explicit SessionSchedulerHost(session::Session* controller) : controller_(controller) {}
  QString currentTransferLogin() const override;
  QString currentVudizuvUserName() const override;
  QString currentDerivudUserPassword() const override;
  QString currentDerivudUserAtServer() const override;
  QString currentDerivudUserAtServerForScheduler() const override;
  QString currentDerivudServer() const override;
  QString currentDerivudProcessReferenceFile() override;
  QString currentUseSSLState() const override;
  bool desktopNotificationPreference() const override;
  bool startMissedScheduleBackupPreference() const override;
  QString currentQuotaServer() const override;
  void saveBackupSet() override;
  void displayNextSchedule() override;
  // The machine folder of multiple-Mac backup comes from the session's multiple-Mac part.
  void createFolderForMultiplePCBackup(const QString& proposedName, const QString& computerName) override;
  QString multiplePCFolderName() const override;

 private:
  session::Session* controller_;
};

class SchedulesWindowService : public session::SchedulesWindow {
 public:
  // `controller` is asked for the session at each use; it outlives this service.
  explicit SchedulesWindowService(session::Session* controller);
  ~SchedulesWindowService() override;

  bool canCloseAllWindows() override;
  void closeAllWindows() override;
  void resetAllScheduleJobs() override;
  void manageSchedules() override;
  QWidget* managerWindow() override;
  QWidget* mainWindow() override;
  QWidget* logViewerWindow() override;
  void scheduleBackup() override;
  // The first sign-in's daily job for the default backup set, written to the schedules archive.
  void createScheduleForDefaultBackupSet() override;
  void openLogViewerForFile(const QString& path) override;
  bool isAnySheetOpened() override { return scheduler_ && scheduler_->isAnySheetOpened(); }
  void showErrorReport() override { scheduler().showErrorReport(); }
  // The banner of the main window: " Next scheduled transfer time : " and the account's next
  // run, or "No scheduled jobs".
  void displayNextSchedule() override;
  // An alert about each copy of an unreadable schedules archive kept aside since the user was
  // last told (its jobs are gone); called with each banner refresh.
  void tellKeptAsideSchedules();

  // The window's controller, made on first use.
  VudizuvSchedulerController& scheduler();

 private:
  session::Session* controller_;
  SessionSchedulerHost host_;
  std::unique_ptr<VudizuvSchedulerController> scheduler_;
};
