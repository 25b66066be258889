/*
 * Calls the monitor controller's menu actions directly and checks what they leave in the shared
 * state files, the menu, the message window, the alerts and the opened addresses. The usual path
 * is signIn(), the state files the case needs, a controller with awakeFromNib(), the action, then
 * a read of the files. The main application and the daemon share these files with the controller,
 * so a test plays either of them by writing a file itself. A file changed by hand shows in the
 * menu after aboutToShow or after the poll, checkForTotalQuota().
 */
#include "MonitorTestSupport.h"

#include "common/schedules/SchedulerState.h"
#include "common/settings/PauseFiles.h"
#include "common/settings/StatusFiles.h"
#include "monitor/VudizuvMonitorStatusItem.h"
#include "platform/DistributedNotifications.h"
#include "widgets/ScheduleEditSheet.h"
#include "widgets/SessionLogWindow.h"
#include "widgets/VudizuvSchedulerController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>

using vztest::MonitorTest;

namespace {

QString backupSetPath(const QString& account) { return schedulerfile::backupSetPath(account); }

// Found by tag because the item's text switches between Pause Backup and Resume Backup.
QAction* pauseItem(VudizuvMonitorController& c) { return c.itemWithTag(VudizuvMonitorController::kPauseTag); }
// Hands over the menu's own item, since pauseResume() ignores a call from another action.
void toggleMonitorPause(VudizuvMonitorController& c) { c.pauseResume(pauseItem(c)); }

}  // namespace

// Pausing replaces the throttle "512" with "-1" in both throttle files and sets the pause file to
// "1"; resuming puts "512" back in both and "0" in the pause file. The inner block destroys the
// first controller, so the number has to outlive it for the second one to restore it.
TEST_F(MonitorTest, PauseAndResumeKeepTheThrottleValueAcrossARestart) {
  signIn("ann");
  const settings::PauseFiles files("ann");
  vztest::writeText(files.throttlePath(), "512");
  ASSERT_TRUE(settings::ApplicationStatus::setInteractiveBackupStatus("ann"));  // a run to pause
  {
    VudizuvMonitorController c;
    c.awakeFromNib();
    c.pauseResume(pauseItem(c));
    EXPECT_EQ(vztest::readText(files.throttlePath()), "-1");
    EXPECT_EQ(vztest::readText(files.throttleCopyPath()), "-1");
    EXPECT_EQ(vztest::readText(files.pausePath()), "1");
    EXPECT_EQ(pauseItem(c)->text(), "Resume Backup");
    EXPECT_EQ(c.statusImage(), "VudizuvPauseMenuIcon");
    // The kept throttle value has a file of its own, readable and writable by its owner alone.
    EXPECT_EQ(vztest::modeOf(files.savedThrottlePath()), 0600);
  }
  // A new monitor reads the pause from the shared file: its item offers Resume, which puts back
  // the value the first one kept.
  VudizuvMonitorController c;
  c.awakeFromNib();
  EXPECT_EQ(pauseItem(c)->text(), "Resume Backup");
  EXPECT_EQ(c.statusImage(), "VudizuvPauseMenuIcon");
  c.pauseResume(pauseItem(c));
  EXPECT_EQ(vztest::readText(files.throttlePath()), "512");
  EXPECT_EQ(vztest::readText(files.throttleCopyPath()), "512");
  EXPECT_EQ(vztest::readText(files.pausePath()), "0");
  EXPECT_EQ(pauseItem(c)->text(), "Pause Backup");
  EXPECT_EQ(c.statusImage(), "vudizuv");

  // Another sender changes nothing.
  QAction other("Pause Backup");
  // Same text as the menu's item but a different object: the text alone does not let an action
  // toggle the pause.
  other.setData(3713);
  c.pauseResume(&other);
  EXPECT_EQ(vztest::readText(files.pausePath()), "0");
}

// Follows one controller from idle through a running, a canceling and a paused backup to a
// finished one. Later stages start from the files that earlier ones left, so they cannot be
// reordered freely.
TEST_F(MonitorTest, PauseAndCancelAreOfferedOnlyWhileARunCanBeActedOn) {
  signIn("ann");
  VudizuvMonitorController c;
  c.awakeFromNib();
  QMenu* menu = c.statusMenu();
  QAction* cancel = c.itemWithTag(VudizuvMonitorController::kCancelTag);
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->text(), "Cancel Backup");
  // With no application status written yet there is no run, so both items start out disabled.
  EXPECT_FALSE(pauseItem(c)->isEnabled());
  EXPECT_FALSE(cancel->isEnabled());

  // A run starts: the menu offers both as it opens.
  const QString status = monitorfile::pathForApplicationFile(monitorfile::ApplicationStatusPath);
  // Written by hand with the account alone, without an InteractiveOwner entry; that still counts
  // as a run.
  writePlist(status, QVariantMap{{"Interactive", "ann"}});
  // Emitting the signal refreshes the items without putting the menu on screen.
  Q_EMIT menu->aboutToShow();
  EXPECT_TRUE(pauseItem(c)->isEnabled());
  EXPECT_TRUE(cancel->isEnabled());

  // A run being canceled (the main application's, or the scheduled one whose stop was asked) is
  // offered neither, and a Pause pressed from a menu opened before pauses nothing.
  ASSERT_TRUE(writeToArchivedFile({job("ann")}, archivePath(), kSchedulesKey));
  const settings::PauseFiles files("ann");
  // A cancel shows in a different place for either kind of run: the main application's by "3" in
  // the cancel file with the scheduler state at "0", the scheduled one's by scheduler state "3"
  // while the cancel file still says "1".
  struct Case {
    const char* name;
    QVariantMap status;
    const char* cancelFile;
    const char* schedulerState;
  } canceling[] = {{"main application's", {{"Interactive", "ann"}}, "3", "0"},
                   {"scheduled, stop asked", {{"Schedule", "ann"}}, "1", "3"}};
  for (const Case& k : canceling) {
    SCOPED_TRACE(k.name);
    writePlist(status, k.status);
    vztest::writeText(settings::CancelFile::path(), k.cancelFile);
    vztest::writeText(SchedulerState::path(), k.schedulerState);
    Q_EMIT menu->aboutToShow();
    EXPECT_FALSE(pauseItem(c)->isEnabled());
    EXPECT_FALSE(cancel->isEnabled());
    // Called directly, this gets past the disabled item, so pauseResume() itself has to notice the
    // cancel and refuse.
    toggleMonitorPause(c);
    EXPECT_FALSE(files.isPaused());
    EXPECT_EQ(pauseItem(c)->text(), "Pause Backup");
  }
  // Takes both cancel marks back so that the run can be acted on again; without this the pause
  // below would be refused.
  vztest::writeText(settings::CancelFile::path(), "1");
  vztest::writeText(SchedulerState::path(), "0");
  writePlist(status, QVariantMap{{"Interactive", "ann"}});
  Q_EMIT menu->aboutToShow();
  EXPECT_TRUE(cancel->isEnabled());

  // Paused, then the run ends: the pause can still be released, there is nothing to cancel.
  toggleMonitorPause(c);
  // An empty dictionary means no run; the poll then updates the items without the menu being
  // opened.
  writePlist(status, QVariantMap{});
  c.checkForTotalQuota();
  EXPECT_EQ(pauseItem(c)->text(), "Resume Backup");
  EXPECT_TRUE(pauseItem(c)->isEnabled());
  EXPECT_FALSE(cancel->isEnabled());
  // Releasing the pause takes away the last reason to keep the item enabled, so it is disabled at
  // once, with no poll in between.
  toggleMonitorPause(c);
  EXPECT_EQ(pauseItem(c)->text(), "Pause Backup");
  EXPECT_FALSE(pauseItem(c)->isEnabled());
}

// A pause and a resume made in the main application (the same shared files) show in the menu as
// it opens and at the poll.
TEST_F(MonitorTest, ThePauseItemFollowsAPauseMadeElsewhere) {
  signIn("ann");
  writePlist(monitorfile::pathForApplicationFile(monitorfile::ApplicationStatusPath),
             QVariantMap{{"Interactive", "ann"}});
  const settings::PauseFiles files("ann");
  VudizuvMonitorController c;
  c.awakeFromNib();
  // Settles that the controller started unpaused, so the Resume text below has to come from the
  // refresh.
  ASSERT_EQ(pauseItem(c)->text(), "Pause Backup");
  ASSERT_TRUE(files.pause());
  Q_EMIT c.statusMenu()->aboutToShow();
  EXPECT_EQ(pauseItem(c)->text(), "Resume Backup");
  EXPECT_EQ(c.statusImage(), "VudizuvPauseMenuIcon");
  // This resume supplies the throttle value itself, here "100". The poll picks the change up this
  // time, not the opening of the menu.
  ASSERT_TRUE(files.resume("100"));
  c.checkForTotalQuota();
  EXPECT_EQ(pauseItem(c)->text(), "Pause Backup");
  EXPECT_EQ(c.statusImage(), "vudizuv");
}

// Cancel Backup during the main application's backup asks the main application (a notification
// naming the account and this state's cancel file) and leaves the shared cancel file alone: the
// daemon's cancel would stop the tool behind the main application's back.
TEST_F(MonitorTest, CancelBackupOfTheMainApplicationsRunAsksTheMainApplication) {
  signIn("ann");
  ASSERT_TRUE(settings::ApplicationStatus::setInteractiveBackupStatus("ann"));
  // Puts the cancel file at "1", the value the check further down expects to find unchanged.
  ASSERT_TRUE(settings::CancelFile::startRSyncOperation());
  QList<QVariantMap> requests;
  // Connected before cancelBackup(), because a notification reaches just the observers present
  // when it is posted.
  platform::DistributedNotificationObserver observer(
      settings::ApplicationStatus::kCancelRequestName,
      [&](const QString&, const QVariantMap& info) { requests << info; });
  observer.observeOnlyThisProcess();
  VudizuvMonitorController c;
  c.awakeFromNib();
  c.cancelBackup();
  // Delivery goes through the event loop, so the request may not be there yet when cancelBackup()
  // returns.
  ASSERT_TRUE(vztest::waitUntil([&] { return !requests.isEmpty(); }));
  EXPECT_TRUE(settings::ApplicationStatus::isCancelRequestFor(requests.first(), "ann"));
  EXPECT_FALSE(settings::ApplicationStatus::isCancelRequestFor(requests.first(), "bob"));
  EXPECT_EQ(settings::CancelFile::contents(), "1");
  // Another state folder's request is not this one's.
  QVariantMap other = requests.first();
  // insert() overwrites the CancelFile entry: with the account still "ann", the differing path
  // alone makes the request foreign.
  other.insert("CancelFile", "/elsewhere/cancel.txt");
  EXPECT_FALSE(settings::ApplicationStatus::isCancelRequestFor(other, "ann"));
}

// An account counts as one of the storage service when its TavUserDetails file exists; an empty
// file is enough. It is written before PauseFiles is asked for its path, which then ends in
// bw_tav.txt.
TEST_F(MonitorTest, PauseUsesTheStorageServiceThrottleFileForSuchAccounts) {
  signIn("ann");
  vztest::writeText(localizedPath("TavUserDetails").replace("%@", "ann"), "");
  const settings::PauseFiles files("ann");
  EXPECT_TRUE(files.throttlePath().endsWith("/bw_tav.txt"));
  ASSERT_TRUE(settings::ApplicationStatus::setInteractiveBackupStatus("ann"));  // a run to pause
  VudizuvMonitorController c;
  c.awakeFromNib();
  c.pauseResume(pauseItem(c));
  EXPECT_EQ(vztest::readText(files.throttlePath()), "-1");
}

// A request needs a signed-in account and a backup set with an entry. The new job goes behind the
// one already in the archive, at index 1, and the scheduler state becomes "2" to ask the daemon.
TEST_F(MonitorTest, BackupNowQueuesOneJobAndAsksTheDaemon) {
  signIn("ann");
  writePlist(backupSetPath("ann"), QVariantList{"/home/ann/Documents"});
  ASSERT_TRUE(writeToArchivedFile({job("ann")}, archivePath(), kSchedulesKey));
  VudizuvMonitorController c;
  c.awakeFromNib();

  c.backupNow();
  EXPECT_EQ(SchedulerState::read().value_or("<missing>"), "2");
  ASSERT_EQ(stored().size(), 2);
  const VudizuvScheduleItem queued = stored()[1];
  EXPECT_EQ(queued.frequency(), VudizuvScheduleItem::Once);
  // The fixed clock makes this exact: 14:05:30 plus 45 seconds is 14:06:15.
  EXPECT_EQ(queued.scheduleTime(), platform::Clock::now().addSecs(45));
  EXPECT_EQ(queued.vudizuvUserName(), "ann");
  // The user name and quota server match the login file from signIn(). That file holds no
  // destination or mail address; job("ann") in the archive carries both, with the values expected
  // here.
  EXPECT_EQ(queued.username(), "ann_t");
  EXPECT_EQ(queued.destination(), "MyVudizuv");
  EXPECT_EQ(queued.quotaServername(), "quota.srv");
  EXPECT_EQ(queued.emailids(), "ann@mail.test");
  EXPECT_TRUE(queued.notifyOnFailure());
  EXPECT_TRUE(queued.displayDesktopNotification());
  EXPECT_EQ(queued.processReferenceFile(), backupSetPath("ann"));
  EXPECT_TRUE(c.hasPendingBackupNowItem());

  // The first request is still pending, so a second press gives a message and the archive stays at
  // two jobs.
  c.backupNow();
  EXPECT_EQ(shownMessage(c), "Immediate schedule has already been scheduled. Please try after it completes.");
  EXPECT_EQ(stored().size(), 2);
}

// The monitor's schedules window adds a job for the account that last signed in to the main
// application; before any sign-in it says so and adds nothing.
TEST_F(MonitorTest, TheSchedulesWindowsNewItemAddsAJobForTheLastSignedInAccount) {
  // Uses one controller before and after the sign-in: New Item takes up the account when it is
  // triggered, with no poll in between.
  VudizuvMonitorController c;
  c.awakeFromNib();
  c.manageSchedules();
  VudizuvSchedulerController& window = *c.schedulerController();
  QAction* add = nullptr;
  // Looked up by object name, so the item's visible text can change without touching the test.
  for (QAction* action : window.toolbar()->actions())
    if (action->objectName() == "NewItem") add = action;
  ASSERT_TRUE(add);

  // The fixture's responder answers the alert, so trigger() returns without waiting for a user.
  add->trigger();
  ASSERT_EQ(alerts_.size(), 1);
  EXPECT_TRUE(alerts_[0].endsWith("to add a scheduled job")) << alerts_[0].toStdString();
  EXPECT_FALSE(window.isAnySheetOpened());
  EXPECT_TRUE(stored().isEmpty());

  signIn("ann");
  writePlist(backupSetPath("ann"), QVariantList{"/home/ann/Documents"});
  add->trigger();
  ASSERT_TRUE(window.editSheet() && window.editSheet()->isVisible());
  // Saves the sheet as it opened. The test fills nothing in, so the fields checked below are the
  // ones the program supplied.
  QTest::mouseClick(window.editSheet()->saveButton(), Qt::LeftButton);
  ASSERT_EQ(stored().size(), 1);
  const VudizuvScheduleItem added = stored()[0];
  EXPECT_EQ(added.vudizuvUserName(), "ann");
  EXPECT_EQ(added.username(), "ann_t");
  EXPECT_EQ(added.userAtServer(), "ann_t@srv");
  EXPECT_EQ(added.quotaServername(), "quota.srv");
  EXPECT_EQ(added.processReferenceFile(), backupSetPath("ann"));
  EXPECT_EQ(added.destination(), "MyVudizuv");
  EXPECT_EQ(window.schedulerSummaryTV()->rowCount(), 1);
}

// Four situations on one controller: an empty backup set, a live backup by the main application,
// one whose owner has ended, and a scheduled job in progress. The third is accepted, which shows
// that the status of a dead owner does not block requests for good.
TEST_F(MonitorTest, BackupNowRefusalsWriteNothing) {
  signIn("ann");
  VudizuvMonitorController c;
  c.awakeFromNib();
  const QString statusPath = monitorfile::pathForApplicationFile(monitorfile::ApplicationStatusPath);

  // An empty backup set, with a stale "2" and no jobs at all: the stale state goes first.
  writePlist(backupSetPath("ann"), QVariantList{});
  // A "2" with no archive has no job behind it; the file is removed, and the backup set is still
  // what the user hears about.
  vztest::writeText(SchedulerState::path(), "2");
  c.backupNow();
  EXPECT_EQ(shownMessage(c), "Please login to the Vudizuv and configure a backup set");
  EXPECT_FALSE(QFileInfo::exists(SchedulerState::path()));
  EXPECT_FALSE(QFileInfo::exists(archivePath()));
  EXPECT_TRUE(QFileInfo::exists(statusPath));  // created empty

  // The main application backs up the same account: an alert, nothing queued.
  writePlist(backupSetPath("ann"), QVariantList{"/home/ann"});
  ASSERT_TRUE(settings::ApplicationStatus::setInteractiveBackupStatus("ann"));  // this live process
  // This refusal comes as an alert and not in the message window. alerts_ keeps it, and the next
  // case expects the count to be still 1.
  c.backupNow();
  EXPECT_EQ(alerts_,
            QStringList{"Backup is in progress. Wait till it is complete to begin the backup on this machine."});
  EXPECT_FALSE(QFileInfo::exists(archivePath()));

  // A main application killed during its run left the same status: its owner is gone, so the
  // status and the cancel file go and the request is queued.
  QProcess ended;
  // A short process supplies a process id whose owner is known to have ended. The id is read
  // between the two waits because QProcess gives 0 once the process has finished.
  ended.start("true");
  ASSERT_TRUE(ended.waitForStarted(vztest::kRunBoundMs));
  const qint64 endedPid = ended.processId();
  ASSERT_TRUE(ended.waitForFinished(vztest::kRunBoundMs));
  writePlist(statusPath,
             QVariantMap{{"Interactive", "ann"}, {"InteractiveOwner", QVariantMap{{"pid", endedPid}, {"start", "1"}}}});
  // Leaves a cancel file behind, so that its absence later proves a removal.
  ASSERT_TRUE(settings::CancelFile::startRSyncOperation());
  c.backupNow();
  EXPECT_EQ(alerts_.size(), 1);
  EXPECT_FALSE(settings::readSharedDictionary(statusPath).contains("Interactive"));
  EXPECT_FALSE(QFileInfo::exists(settings::CancelFile::path()));
  EXPECT_EQ(stored().size(), 1);
  // The job just queued and its state would make the next request look pending, so both files go
  // before the last case.
  QFile::remove(archivePath());
  QFile::remove(SchedulerState::path());

  // A scheduled job running ("1") blocks it as well.
  writePlist(statusPath, QVariantMap{});
  // The archive holds a job marked InProgress to match the state "1"; a count of one afterwards
  // shows that nothing was added.
  ASSERT_TRUE(writeToArchivedFile({job("ann", VudizuvScheduleItem::InProgress)}, archivePath(), kSchedulesKey));
  vztest::writeText(SchedulerState::path(), "1");
  c.backupNow();
  EXPECT_EQ(shownMessage(c), "Immediate schedule has already been scheduled. Please try after it completes.");
  EXPECT_EQ(stored().size(), 1);
}

// Selecting the item opens the prompt that fits the current state, and onCDPYesButton() serves
// both prompts: it enables from the first and disables from the second.
TEST_F(MonitorTest, ContinuousBackupSwitchWritesTheSettingsAndTellsTheApplication) {
  VudizuvMonitorController c;
  // Kept ahead of awakeFromNib(), so the choice is in place before the controller sets itself up.
  c.setObserveOnlyThisProcess(true);
  c.awakeFromNib();
  c.continuousDataProtectionSelected();
  EXPECT_EQ(shownMessage(c), "Login to the Diviviz era Zid application and enable Continuous backup feature.");

  signIn("ann");
  // The account signed in after awakeFromNib(), so a poll lets the controller take it up before
  // the item is used.
  c.checkForTotalQuota();
  int posted = 0;
  platform::DistributedNotificationObserver observer("CDPStateModified",
                                                     [&](const QString&, const QVariantMap&) { ++posted; });
  observer.observeOnlyThisProcess();
  c.continuousDataProtectionSelected();
  EXPECT_TRUE(c.cdpOnPrompt()->isVisible());
  c.onCDPYesButton();
  EXPECT_FALSE(c.cdpOnPrompt()->isVisible());
  const QString path = monitorfile::userFilePath(monitorfile::CDPFilePath, "ann");
  // The values are stored as strings. The comparison covers the whole dictionary, so an extra key
  // would fail it too.
  EXPECT_EQ(readPlist(path), (QVariantMap{{"Frequency", "1"}, {"Enabled", "1"}, {"Username", "ann"}}));
  EXPECT_TRUE(c.itemWithTag(VudizuvMonitorController::kContinuousBackupTag)->isChecked());
  EXPECT_EQ(vztest::modeOf(path), 0600);
  ASSERT_TRUE(vztest::waitUntil([&] { return posted == 1; }));

  c.continuousDataProtectionSelected();
  EXPECT_TRUE(c.cdpOffPrompt()->isVisible());
  c.onCDPYesButton();
  EXPECT_EQ(readPlist(path).value("Enabled"), "0");
  EXPECT_FALSE(c.itemWithTag(VudizuvMonitorController::kContinuousBackupTag)->isChecked());
}

TEST_F(MonitorTest, ShowProgressWithNothingRunningWritesNothing) {
  signIn("ann");
  VudizuvMonitorController c;
  c.awakeFromNib();
  const QString progress = monitorfile::pathForApplicationFile(monitorfile::SchedulerProgress);
  c.showProgress();
  EXPECT_EQ(shownMessage(c), "No backup operation is in progress");
  EXPECT_FALSE(QFileInfo::exists(progress));
  // This call alone turns the refusal into a "1" in the progress file; no backup status is written
  // for it.
  c.enableShowProgress();
  c.showProgress();
  EXPECT_EQ(vztest::readText(progress), "1");
}

// The first letter of the reply decides: "N" reports that the version is current, "Yes" brings up
// the upgrade prompt, and the other replies tried here say nothing.
TEST_F(MonitorTest, VersionCheckCountsTheReplysFirstLetter) {
  VudizuvMonitorController c;
  c.awakeFromNib();
  QUrl asked;
  std::optional<QByteArray> reply;
  // Replaces the network. The function captures reply by reference, so assigning reply changes
  // what the next check receives, and asked keeps the address for the comparisons.
  c.setFetch([&](const QUrl& url) {
    asked = url;
    return reply;
  });
  reply = QByteArray("N");
  c.updateSoftware();
  EXPECT_EQ(asked.scheme(), "https");
  EXPECT_EQ(asked.path(), "/cgi-bin/check_version_upgrades_kvwin_new.cgi");
  EXPECT_TRUE(asked.query().startsWith("appln=ZedividivoRid&version="));
  EXPECT_EQ(shownMessage(c), "The latest version of Diviviz era Zid is already installed on your computer.");
  // Closes the message; left open, its text would fail the empty-message checks in the loop below.
  c.onInProgressAlertOk();

  // No reply, an empty one and one starting with another letter are treated alike, so the user is
  // not disturbed by a check that gave no answer.
  for (const std::optional<QByteArray>& silent :
       {std::optional<QByteArray>(), std::optional<QByteArray>(""), std::optional<QByteArray>("maybe")}) {
    reply = silent;
    c.updateSoftware();
    EXPECT_EQ(shownMessage(c), "");
    EXPECT_FALSE(c.updatePrompt()->isVisible());
  }

  reply = QByteArray("Yes");
  c.updateSoftware();
  EXPECT_EQ(c.updatePrompt()->text(), "Do you want to upgrade to the latest version of Diviviz era Zid?");
  // The address goes to the fixture's open handler, so no browser starts.
  c.onSUYesButton();
  EXPECT_FALSE(c.updatePrompt()->isVisible());
  ASSERT_EQ(opened_.size(), 1);
  EXPECT_EQ(opened_[0].path(), "/downloads/ZedividivoRid.dmg");
}

// Switching on stores the account with "1", and switching off removes its entry instead of storing
// another value, so an empty dictionary means off.
TEST_F(MonitorTest, WebManagementSwitch) {
  VudizuvMonitorController c;
  c.awakeFromNib();
  c.webManagement();
  EXPECT_EQ(shownMessage(c), "Login to the Diviviz era Zid application and enable the Web Management feature.");

  signIn("ann");
  c.checkForTotalQuota();
  QAction* item = c.itemWithTag(VudizuvMonitorController::kWebManagementTag);
  const QString state = localizedPath("WebmanagementFilePath");
  c.webManagement();
  EXPECT_TRUE(item->isChecked());
  EXPECT_EQ(readPlist(state), (QVariantMap{{"ann", "1"}}));
  c.webManagement();
  EXPECT_FALSE(item->isChecked());
  EXPECT_TRUE(readPlist(state).isEmpty());

  // The agent refused the account: it stays off and its entry goes.
  writePlist(state, QVariantMap{{"ann", "1"}});
  // The agent's answer outranks the stored "1": with User_State "3" the press ends with the item
  // off and the entry removed.
  writePlist(localizedPath("WebmanagementFilePathTemp"), QVariantMap{{"ann", QVariantMap{{"User_State", "3"}}}});
  c.webManagement();
  EXPECT_FALSE(item->isChecked());
  EXPECT_TRUE(readPlist(state).isEmpty());

  // On a testing machine the user is asked; Cancel leaves it off.
  QFile::remove(localizedPath("WebmanagementFilePathTemp"));
  // The agent's answer was deleted just above, as it would keep the item off whatever the user
  // picks.
  vztest::writeText(localizedPath("MagicFile"), "");
  alertAnswer_ = platform::kAlertSecondButtonReturn;
  c.webManagement();
  // This is the first alert of the test, so the presses made before the marker file existed asked
  // nothing.
  EXPECT_EQ(alerts_.size(), 1);
  EXPECT_FALSE(item->isChecked());
  alertAnswer_ = platform::kAlertFirstButtonReturn;
  c.webManagement();
  EXPECT_TRUE(item->isChecked());
  EXPECT_EQ(readPlist(state), (QVariantMap{{"ann", "1"}}));
}

// A name is split into a description and a date written month-day-year-hour-minute, with optional
// seconds. "Restore 12-08-2026-17-30-05" is 8 December and comes before "Backup
// 12-01-2026-09-00-00"; "notes" has no date and goes last. The hidden file has the newest date of
// the five yet is left out.
TEST_F(MonitorTest, SessionLogsNewestFirstViewedAndDeleted) {
  const QString folder = monitorfile::pathForApplicationFile(monitorfile::SessionLogsFolderPath);
  for (const char* name : {"Backup 12-01-2026-09-00-00", "Restore 12-08-2026-17-30-05", "Sync 11-30-2026-08-15",
                           "notes", ".hidden 12-09-2026-10-00-00"})
    vztest::writeText(folder + "/" + name, "log");
  VudizuvMonitorController c;
  c.awakeFromNib();
  c.viewLog();
  QStringList order;
  for (const SessionLogRecord& r : c.sessionLogArray()) order << r.description;
  EXPECT_EQ(order, (QStringList{"Restore", "Backup", "Sync", "notes"}));
  // With no seconds in the name, the time is taken as 08:15:00.
  EXPECT_EQ(c.sessionLogArray()[2].startTime, QDateTime(QDate(2026, 11, 30), QTime(8, 15)));
  EXPECT_FALSE(c.sessionLogArray()[3].startTime.isValid());
  EXPECT_EQ(c.sessionLogWindow()->selectedRows(), QList<int>{0});

  // Rows are positions in the sorted list: 0 is Restore and 2 is Sync, so Backup between them has
  // to survive the deletion.
  c.sessionLogWindow()->selectRows({0, 2});
  c.openSelectedSessionLogs();
  ASSERT_EQ(opened_.size(), 2);
  EXPECT_EQ(opened_[0].toLocalFile(), folder + "/Restore 12-08-2026-17-30-05");
  EXPECT_EQ(opened_[1].toLocalFile(), folder + "/Sync 11-30-2026-08-15");

  // Works on the selection made above, which opening the logs left in place; the list then holds
  // just what remains.
  c.deleteSelectedSessionLogs();
  EXPECT_FALSE(QFileInfo::exists(folder + "/Restore 12-08-2026-17-30-05"));
  EXPECT_FALSE(QFileInfo::exists(folder + "/Sync 11-30-2026-08-15"));
  order.clear();
  for (const SessionLogRecord& r : c.sessionLogArray()) order << r.description;
  EXPECT_EQ(order, (QStringList{"Backup", "notes"}));
}

TEST_F(MonitorTest, UpgradeAccountOpensThePageWithTheUsedBytes) {
  VudizuvMonitorController c;
  c.awakeFromNib();
  // Without a login the action ends in an alert and opens nothing.
  c.upgradeAccount();
  ASSERT_EQ(alerts_.size(), 1);
  EXPECT_TRUE(alerts_[0].startsWith("Please enter the Vudizuv user name or email address."));
  EXPECT_TRUE(opened_.isEmpty());

  signIn("ann");
  writePlist(monitorfile::userFilePath(monitorfile::UserDetailsPath, "ann"),
             QVariantMap{{"TOTALQUOTASIZE", 2048.0}, {"USEDQUOTASIZE", 2.0}});
  c.upgradeAccount();
  ASSERT_EQ(opened_.size(), 1);
  EXPECT_EQ(opened_[0].scheme(), "https");
  // 2.0 times 1024 times 1024 is 2097152, printed with six decimals.
  EXPECT_EQ(opened_[0].query(), "username=ann&quota=2097152.000000");
}

// A click of the first button on the tray item opens the same menu as the second button does; so
// does the second press of quick clicks, which comes as a double click, while the menu is closed.
TEST_F(MonitorTest, AFirstButtonClickOnTheTrayItemOpensItsMenu) {
  signIn("ann");
  VudizuvMonitorController c;
  c.awakeFromNib();
  VudizuvMonitorStatusItem item(&c);
  QMenu* menu = c.statusMenu();
  ASSERT_TRUE(menu);
  EXPECT_FALSE(menu->isVisible());
  // Emitting activated() stands in for the user's click, so the test does not depend on a desktop
  // with a tray.
  Q_EMIT item.trayIcon()->activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(menu->isVisible());
  // With the menu already open a double click leaves it open; it does not act as a toggle.
  Q_EMIT item.trayIcon()->activated(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(menu->isVisible());
  menu->hide();
  Q_EMIT item.trayIcon()->activated(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(menu->isVisible());
  menu->hide();
}
