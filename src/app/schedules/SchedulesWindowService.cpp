/*
 * Connects the scheduler to the session in both directions. SessionSchedulerHost answers the
 * scheduler's questions about account, backup set, preferences and machine folder by passing them
 * to the session's services, and SchedulesWindowService passes the session's commands to the
 * scheduler. The scheduler is created by the first command that needs it, while questions about
 * its windows and the request to close them never create it. displayNextSchedule works without the
 * scheduler: it reads the stored jobs and writes the next transfer time into the main window's
 * banner.
 */
#include "app/schedules/SchedulesWindowService.h"

#include "app/session/Session.h"
#include "app/views/MainWindow.h"
#include "common/logs/KVLogger.h"
#include "common/schedules/KeptAsideArchives.h"
#include "common/schedules/ScheduleJobList.h"
#include "common/schedules/ScheduleTimes.h"
#include "common/settings/PreferenceKeys.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "widgets/KVScrollingMessageView.h"

#include <QPlainTextEdit>

QString SessionSchedulerHost::currentTransferLogin() const { return controller_->account().currentTransferLogin(); }

QString SessionSchedulerHost::currentVudizuvUserName() const { return controller_->account().currentVudizuvUserName(); }

QString SessionSchedulerHost::currentDerivudUserPassword() const {
  return controller_->account().currentDerivudUserPassword();
}

QString SessionSchedulerHost::currentDerivudUserAtServer() const {
  return controller_->account().currentDerivudUserAtServer();
}

QString SessionSchedulerHost::currentDerivudUserAtServerForScheduler() const {
  return controller_->account().currentDerivudUserAtServerForScheduler();
}

QString SessionSchedulerHost::currentDerivudServer() const { return controller_->account().currentDerivudServer(); }

QString SessionSchedulerHost::currentDerivudProcessReferenceFile() {
  return controller_->services().backupSet->currentDerivudProcessReferenceFile();
}

QString SessionSchedulerHost::currentUseSSLState() const { return controller_->account().currentUseSSLState(); }

bool SessionSchedulerHost::desktopNotificationPreference() const {
  // Asked of the user defaults at each call; the host keeps no copy that could go stale.
  return platform::UserDefaults::standard().value(settings::prefkeys::kDesktopNotification).toBool();
}

bool SessionSchedulerHost::startMissedScheduleBackupPreference() const {
  return platform::UserDefaults::standard().value(settings::prefkeys::kStartMissedScheduleBackup).toBool();
}

QString SessionSchedulerHost::currentQuotaServer() const { return controller_->account().currentQuotaServer(); }

void SessionSchedulerHost::saveBackupSet() { controller_->services().backupSet->saveBackupSet(); }

void SessionSchedulerHost::displayNextSchedule() { controller_->services().schedules->displayNextSchedule(); }

void SessionSchedulerHost::createFolderForMultiplePCBackup(const QString& proposedName, const QString& computerName) {
  controller_->services().multipleMac->createFolderForMultiplePCBackupQuietly(
      proposedName.isEmpty() ? computerName : proposedName, true);
}

QString SessionSchedulerHost::multiplePCFolderName() const {
  return controller_->services().multipleMac->multiplePCFolderName();
}

SchedulesWindowService::SchedulesWindowService(session::Session* controller)
    : controller_(controller), host_(controller) {}

SchedulesWindowService::~SchedulesWindowService() = default;

VudizuvSchedulerController& SchedulesWindowService::scheduler() {
  // The scheduler keeps working through host_, so it is given the address of this object's own
  // member, not of a temporary.
  if (!scheduler_) scheduler_ = std::make_unique<VudizuvSchedulerController>(&host_);
  return *scheduler_;
}

// Without a scheduler there is no schedule window that could object to closing, so the answer is
// true.
bool SchedulesWindowService::canCloseAllWindows() { return !scheduler_ || scheduler_->canCloseAllWindows(); }

void SchedulesWindowService::closeAllWindows() {
  if (scheduler_) scheduler_->closeAllWindows();
}

void SchedulesWindowService::resetAllScheduleJobs() { scheduler().resetAllScheduleJobs(); }

void SchedulesWindowService::manageSchedules() { scheduler().showSchedulerMainWindow(); }

QWidget* SchedulesWindowService::managerWindow() { return scheduler_ ? scheduler_->schedulerWindow() : nullptr; }

// This is the schedule manager's window, null until a scheduler exists. The session's main window
// is a different one, reached through controller_->mainWindow().
QWidget* SchedulesWindowService::mainWindow() { return managerWindow(); }

QWidget* SchedulesWindowService::logViewerWindow() {
  QPlainTextEdit* viewer = scheduler_ ? scheduler_->logViewer() : nullptr;
  // The viewer is a text field inside a window, so its top-level window is returned; null when
  // there is no scheduler or no viewer yet.
  return viewer ? viewer->window() : nullptr;
}

void SchedulesWindowService::scheduleBackup() { scheduler().scheduleBackup(controller_->mainWindow()); }

void SchedulesWindowService::createScheduleForDefaultBackupSet() { scheduler().createScheduleForDefaultBackupSet(); }

void SchedulesWindowService::openLogViewerForFile(const QString& path) { scheduler().openLogViewerForFile(path); }

void SchedulesWindowService::displayNextSchedule() {
  MainWindow* window = controller_->mainWindow();
  // Leaves before the notice about kept copies, so those stay untold until a call that finds a
  // main window.
  if (!window) return;
  tellKeptAsideSchedules();
  const std::optional<VudizuvScheduleItem> next =
      scheduletimes::nextScheduleForUser(ScheduleJobList().readAll(), controller_->account().currentTransferLogin());
  if (!next) {
    window->nextScheduleBanner()->setMessage(localizedString(QStringLiteral("No scheduled jobs")));
    return;
  }
  // A job in progress or one that runs once shows its own scheduled time; for the others the next
  // time is worked out from the present moment. The comparison uses the unlocalised English texts.
  const bool ownTime =
      next->statusString() == QLatin1String("In progress") || next->frequencyString() == QLatin1String("Once");
  const QString time =
      ownTime ? next->scheduleTimeString() : scheduletimes::nextTransferTimeString(*next, platform::Clock::now());
  // The time goes in after the translation, so a translated text can place "%@" where its grammar
  // wants it. A time of "10:30" gives " Next scheduled transfer time : 10:30" in English.
  window->nextScheduleBanner()->setMessage(
      localizedString(QStringLiteral(" Next scheduled transfer time : %@")).replace(QStringLiteral("%@"), time));
}

void SchedulesWindowService::tellKeptAsideSchedules() {
  // The schedules of an unreadable archive are gone: the user is told once per kept copy, and
  // the copy is marked told before the alert, so a second tick never asks again meanwhile.
  const QString archive = VudizuvScheduleItem::pathForApplicationFile();
  // The same archive and program must go to both the query and the marking, or a copy marked here
  // would be found untold again.
  const QString program = QStringLiteral("ZedividivoRid");
  const QStringList copies = untoldKeptAsideArchives(archive, program);
  if (copies.isEmpty()) return;
  markKeptAsideArchivesTold(archive, program, copies);
  const QString notice = keptAsideArchivesNotice(copies);
  // Logged before the alert, so the trace holds the notice even while the alert still waits for
  // its button.
  KVLogger::logInteractiveTrace(notice);
  platform::runAlert(localizedString(QStringLiteral("ApplicationName")), notice,
                     {localizedString(QStringLiteral("OK"))});
}
