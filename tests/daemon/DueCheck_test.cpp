// The controller's due check, start-up re-arming and roll after a job over archive fixtures, with
// the clock pinned and the account check, quota and launch answered by a recording double.
#include "TestSupport.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/network/ProxyController.h"
#include "common/schedules/SchedulerState.h"
#include "common/settings/PreferenceKeys.h"
#include "common/text/StringExtensions.h"
#include "common/text/KVLocalizedString.h"
#include "daemon/VudizuvDaemonController.h"
#include "daemon/scheduling/LogoutState.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/PropertyList.h"
#include "QuietSizeResponder.h"

#include <gtest/gtest.h>

#include <QFileInfo>

namespace {

using Item = VudizuvScheduleItem;

using vztest::at;

Item item(const QString& user, const QDateTime& time, int frequency, int status = Item::Scheduled) {
  Item i;
  i.setUsername(user);
  i.setVudizuvUserName(user + "@shown");
  i.setUserAtServer(user + "@server");
  i.setScheduleTime(time);
  i.setFrequency(frequency);
  i.setStatus(status);
  return i;
}

class RecordingController : public VudizuvDaemonController {
 public:
  using VudizuvDaemonController::VudizuvDaemonController;
  bool isValidUser(const QString& login) override {
    checked << login;
    if (lookUpInCheck) makeScriptCallPerDay(login);
    return !invalid.contains(login);
  }
  // The service's account details name new servers.
  bool getDerivudDetailsForUser(const QString& login, const QString&) override {
    jobInHand().serverName = "10.0.0.9";
    jobInHand().quotaServerName = "quota.example";
    jobInHand().userAtServer = login + "@10.0.0.9::derivud";
    return true;
  }
  bool isQuotaExceededforUser(const QString&) override { return quotaExceeded; }
  void checkAndUpdateTotalQuota() override { ++quotaRefreshes; }
  void cancelBackupProcess(const QString&) override { ++cancels; }
  void startProcessForUser(const ScheduledJob& job) override {
    started << job.login + " " + job.userAtServer;
    jobs << job;
  }
  void startBackupProcessAfterDelay(const ScheduledJob& job) override { delayed << job.login + " " + job.userAtServer; }
  void displayNoScheduledJobsAlert(const QString& name) override { reminders << name; }

  QStringList checked, started, delayed, invalid, reminders;
  QList<ScheduledJob> jobs;
  bool quotaExceeded = false, lookUpInCheck = false;
  int quotaRefreshes = 0, cancels = 0;
};

class DueCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    KVLocalizedStringResetForTesting();
    platform::Clock::setFixed(at(10, 0));
    VudizuvDaemonController::System system;
    system.consoleUser = [this] { return consoleUser_; };
    system.sessionState = [](const QString&) { return platform::system::GraphicalSessionState::Unknown; };
    system.exit = [this](int status) { exits_ << status; };
    system.sizeResponder = std::make_shared<vztest::QuietSizeResponder>();
    controller_ = std::make_unique<RecordingController>(system);
  }

  QString path(int id) { return controller_->pathForApplicationFile(id); }
  QString archive() { return path(daemonfile::SchedulerSettingsFile); }
  void store(const QList<Item>& items) { ASSERT_TRUE(writeToArchivedFile(items, archive(), kSchedulesKey)); }
  QList<Item> stored() { return initWithContentsOfArchivedFile(archive(), kSchedulesKey).value_or(QList<Item>{}); }
  QString state() { return SchedulerState::read(path(daemonfile::SchedulerState)).value_or("<missing>"); }

  vztest::ScopedStateRoot root_;
  std::unique_ptr<RecordingController> controller_;
  QList<int> exits_;
  QString consoleUser_ = "alice";
};

TEST_F(DueCheck, OnlyTheFirstDueItemStartsAndRunsAtTheEndOfTheArchive) {
  store({item("u1", at(9, 50), Item::Daily), item("u2", at(9, 55), Item::Daily), item("u3", at(12, 0), Item::Daily)});
  controller_->readReferenceFile();
  EXPECT_EQ(controller_->started, QStringList{"u1 u1@server"});
  QList<Item> items = stored();
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items[2].username(), "u1");
  EXPECT_EQ(items[2].status(), Item::InProgress);
  EXPECT_EQ(items[0].status(), Item::Scheduled);
  EXPECT_EQ(controller_->currentVudizuvUserName(), "u1@shown");
  EXPECT_TRUE(controller_->isRunning());

  // The second due item waits while the first is in hand.
  platform::Clock::setFixed(at(10, 0, 5));
  controller_->readReferenceFile();
  EXPECT_EQ(controller_->started.size(), 1);
  EXPECT_EQ(stored()[0].status(), Item::Scheduled);
}

// The launch gets the whole job as one value: what the item says, the unscrambled password, the
// session log, the multiple-Mac folder and the cut-off of its account; nothing of the job before
// it is carried over.
TEST_F(DueCheck, TheTakenUpJobIsHandedOnWhole) {
  Item first = item("u1", at(9, 50), Item::Daily);
  first.setPassword(encryptedString("pw1"));
  first.setServerName("srv1.example");
  first.setQuotaServerName("quota1.example");
  first.setProcessReferenceFile("/sets/u1.plist");
  store({first});
  ASSERT_TRUE(platform::plist::writeFile(
      path(daemonfile::MultiplePCStateFilePath),
      QVariantMap{{"u1@shown", QVariantMap{{"EnableMultipleMacBackupKey", "1"}, {"MultipleMacFolderName", "DESK_MAC"}}}}));
  ASSERT_TRUE(platform::plist::writeFile(
      path(daemonfile::ApplicationPreferenceFile),
      QVariantMap{{"u1@shown", QVariantMap{{settings::prefkeys::kEnableCutoffTime, true},
                                           {settings::prefkeys::kCutoffTime, at(22, 30)}}}}));
  controller_->readReferenceFile();
  ASSERT_EQ(controller_->jobs.size(), 1);
  const ScheduledJob& job = controller_->jobs[0];
  ASSERT_TRUE(job.item.has_value());
  EXPECT_EQ(job.item->status(), Item::InProgress);
  EXPECT_EQ(job.scheduledAt, at(9, 50));
  EXPECT_EQ(job.account, "u1@shown");
  EXPECT_EQ(job.login, "u1");
  EXPECT_EQ(job.userAtServer, "u1@server");
  EXPECT_EQ(job.serverName, "srv1.example");
  EXPECT_EQ(job.quotaServerName, "quota1.example");
  EXPECT_EQ(job.password, "pw1");
  EXPECT_EQ(job.backupSetFile, "/sets/u1.plist");
  EXPECT_FALSE(job.sessionFile.isEmpty());
  EXPECT_EQ(job.sessionFile, controller_->sessionFilePath());
  EXPECT_EQ(job.destination, "DESK_MAC");
  EXPECT_TRUE(job.cutOffEnabled);
  EXPECT_EQ(job.cutOff, at(22, 30));

  // The next job's account has no machine folder, no cut-off and no password.
  controller_->setRunning(false);
  store({item("u2", at(9, 55), Item::Daily)});
  controller_->readReferenceFile();
  ASSERT_EQ(controller_->jobs.size(), 2);
  const ScheduledJob& next = controller_->jobs[1];
  EXPECT_EQ(next.account, "u2@shown");
  EXPECT_EQ(next.password, "");
  EXPECT_EQ(next.serverName, "");
  EXPECT_EQ(next.backupSetFile, "");
  EXPECT_EQ(next.destination, "/");
  EXPECT_FALSE(next.cutOffEnabled);
  EXPECT_FALSE(next.cutOff.isValid());
}

// A job at 07:53:00 seen by the 5-second ticks from 07:52:00 on: nothing starts before its time,
// the item stays as stored, and the first tick at or after 07:53:00 starts it.
TEST_F(DueCheck, AJobNeverStartsBeforeItsTime) {
  const QList<Item> items = {item("u1", at(7, 53), Item::Daily)};
  store(items);
  QDateTime tick = at(7, 52);
  for (; tick < at(7, 53); tick = tick.addSecs(5)) {
    platform::Clock::setFixed(tick);
    controller_->readReferenceFile();
    ASSERT_TRUE(controller_->started.isEmpty()) << tick.toString(Qt::ISODate).toStdString();
  }
  EXPECT_EQ(stored(), items);
  platform::Clock::setFixed(tick);
  controller_->readReferenceFile();
  EXPECT_EQ(controller_->started, QStringList{"u1 u1@server"});
}

TEST_F(DueCheck, AOneTimeItemHoldsBackEveryRecurringItem) {
  const QList<Item> items = {item("u1", at(10, 0, 0, 21), Item::Once), item("u2", at(9, 55), Item::Daily),
                             item("u2", at(8, 0, 0, 10), Item::Daily)};
  store(items);
  controller_->readReferenceFile();
  EXPECT_TRUE(controller_->started.isEmpty());
  EXPECT_EQ(stored(), items);
}

TEST_F(DueCheck, PastItemsThatAreNotDueAreRolledAndTheirCutSessionForgotten) {
  store({item("u1", at(9, 0, 0, 11), Item::Daily), item("u2", at(9, 0), Item::Daily, Item::Completed),
         item("u3", at(7, 0), Item::Once)});
  const QString logout = path(daemonfile::LogoutStatePath);
  ASSERT_TRUE(platform::plist::writeFile(
      logout, QVariantList{QVariantMap{{"UserName", "alice"}, {"VudizuvUser", "u1@shown"}, {"Session", "/s.log"}}}));

  // The past one-time item goes first; until then the recurring items wait.
  controller_->readReferenceFile();
  EXPECT_EQ(stored().size(), 2);
  EXPECT_EQ(stored()[0].scheduleTime(), at(9, 0, 0, 11));
  controller_->readReferenceFile();
  EXPECT_TRUE(controller_->started.isEmpty());
  const QList<Item> items = stored();
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0].scheduleTime(), at(9, 0, 0, 15));
  EXPECT_EQ(items[1].scheduleTime(), at(9, 0, 0, 15));
  EXPECT_FALSE(logoutstate::read(logout).value(0).toMap().contains("Session"));
}

TEST_F(DueCheck, AJobCutByALogOutGoesOnWritingItsSessionLog) {
  store({item("u1", at(9, 58), Item::Daily)});
  const QString logout = path(daemonfile::LogoutStatePath);
  ASSERT_TRUE(platform::plist::writeFile(
      logout, QVariantList{QVariantMap{{"UserName", "alice"}, {"VudizuvUser", "u1@shown"}, {"Session", "/cut.log"}}}));
  controller_->readReferenceFile();
  EXPECT_EQ(controller_->sessionFilePath(), "/cut.log");
  EXPECT_FALSE(logoutstate::read(logout).value(0).toMap().contains("VudizuvUser"));
}

TEST_F(DueCheck, AFailedAccountCheckMovesTheAccountsJobsOn) {
  store({item("u1", at(9, 58), Item::Daily), item("u1", at(7, 30), Item::Hourly, Item::Scheduled),
         item("u2", at(18, 0), Item::Daily)});
  controller_->invalid = {"u1"};
  controller_->readReferenceFile();
  EXPECT_TRUE(controller_->started.isEmpty());
  EXPECT_FALSE(controller_->isRunning());
  EXPECT_FALSE(controller_->isScheduleBackup());
  EXPECT_EQ(state(), "0");
  QList<Item> items = stored();
  ASSERT_EQ(items.size(), 3);
  // The checked job goes to its next day; the other waiting job of the account one hour on from
  // today at its time; the other account's job stays.
  EXPECT_EQ(items[2].scheduleTime(), at(9, 58, 0, 15));
  EXPECT_EQ(items[2].status(), Item::Scheduled);
  EXPECT_EQ(items[0].scheduleTime(), at(8, 30));
  EXPECT_EQ(items[1].scheduleTime(), at(18, 0));
}

// The account check of the due job makes the daemon's daily server look-up, which rewrites the
// servers of the account's jobs: the job is still the one the tick read, and it starts now.
TEST_F(DueCheck, TheDaemonsOwnServerLookUpDoesNotHoldTheDueJobBack) {
  store({item("u1", at(9, 58), Item::Daily), item("u2", at(18, 0), Item::Daily)});
  controller_->lookUpInCheck = true;
  controller_->readReferenceFile();
  ASSERT_EQ(controller_->started.size(), 1);
  EXPECT_TRUE(controller_->started[0].startsWith("u1 "));
  const QList<Item> items = stored();
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[1].username(), "u1");
  EXPECT_EQ(items[1].status(), Item::InProgress);
  EXPECT_EQ(items[1].serverName(), "10.0.0.9");
  EXPECT_EQ(items[1].userAtServer(), "u1@10.0.0.9::derivud");
  EXPECT_EQ(items[0].serverName(), "");
}

TEST_F(DueCheck, QuotaRefusalRollsTheAccountAndRefreshesAtMostEvery31Minutes) {
  store({item("u1", at(9, 58), Item::Daily), item("u1", at(9, 0, 0, 13), Item::Weekdays)});
  controller_->quotaExceeded = true;
  controller_->readReferenceFile();
  EXPECT_TRUE(controller_->started.isEmpty());
  EXPECT_EQ(controller_->quotaRefreshes, 1);
  EXPECT_EQ(state(), "0");
  EXPECT_FALSE(controller_->isRunning());
  QList<Item> items = stored();
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0].scheduleTime(), at(10, 0, 0, 21));  // weekly: now + 7 days
  EXPECT_EQ(items[1].scheduleTime(), at(9, 58, 0, 15));

  // 30 minutes later a due job of the same account asks again only once the refresh is stale.
  platform::Clock::setFixed(at(10, 30));
  store({item("u1", at(10, 29), Item::Daily)});
  controller_->readReferenceFile();
  EXPECT_EQ(controller_->quotaRefreshes, 2);  // the refresh inside the gate, not a new background one
  platform::Clock::setFixed(at(10, 31));
  store({item("u1", at(10, 30), Item::Daily)});
  controller_->quotaExceeded = false;
  controller_->readReferenceFile();
  EXPECT_EQ(controller_->quotaRefreshes, 3);
  EXPECT_EQ(controller_->started.size(), 1);
}

TEST_F(DueCheck, AContinuousPassIsStoppedFirstWithoutHoldingTheTick) {
  store({item("u1", at(9, 59), Item::Daily)});
  controller_->setCDPBackupRunning(true);
  controller_->readReferenceFile();
  EXPECT_EQ(controller_->cancels, 1);
  EXPECT_TRUE(controller_->started.isEmpty());

  platform::Clock::setFixed(at(10, 0, 30));
  controller_->readReferenceFile();  // still running: waits, asks no second time
  EXPECT_EQ(controller_->cancels, 1);
  EXPECT_TRUE(controller_->started.isEmpty());

  platform::Clock::setFixed(at(10, 1, 5));  // 65 s after the request: the job goes ahead
  controller_->readReferenceFile();
  EXPECT_EQ(controller_->started.size(), 1);
  EXPECT_FALSE(controller_->isCDPBackupRunning());
}

TEST_F(DueCheck, StartUpReArmsAndRollAfterJobLeavesTheDaemonIdle) {
  store({item("u1", at(10, 0), Item::Daily, Item::InProgress), item("u2", at(9, 0), Item::Once, Item::Completed)});
  controller_->resettingOldSchedules();
  controller_->configureScheduledItems();
  QList<Item> items = stored();
  ASSERT_EQ(items.size(), 1);
  EXPECT_EQ(items[0].scheduleTime(), at(10, 2));
  EXPECT_EQ(items[0].status(), Item::Scheduled);

  // A daily job that ran at 09:00 and ended at 09:20.
  store({item("u1", at(9, 0), Item::Daily, Item::InProgress)});
  platform::Clock::setFixed(at(9, 20));
  const QString logout = path(daemonfile::LogoutStatePath);
  ASSERT_TRUE(platform::plist::writeFile(logout, QVariantList{QVariantMap{{"UserName", "alice"}, {"BackupProgressState", true}}}));
  controller_->scheduleJob().isValidUser = true;
  controller_->postScheduleSettings();  // not a scheduled job: nothing happens
  EXPECT_EQ(stored()[0].status(), Item::InProgress);
  controller_->setScheduleBackup(true);
  controller_->postScheduleSettings();
  EXPECT_EQ(stored()[0].scheduleTime(), at(9, 0, 0, 15));
  EXPECT_EQ(stored()[0].status(), Item::Scheduled);
  EXPECT_EQ(state(), "0");
  EXPECT_FALSE(controller_->isScheduleBackup());
  EXPECT_FALSE(logoutstate::read(logout).value(0).toMap().value("BackupProgressState").toBool());
}

TEST_F(DueCheck, MissingArchiveIsNeitherReadAsDueNorCreated) {
  controller_->resettingOldSchedules();
  controller_->configureScheduledItems();
  controller_->readReferenceFile();
  EXPECT_TRUE(controller_->started.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(archive()));
}

TEST_F(DueCheck, ReminderForASignedInAccountWithoutJobsComesAfterItsDays) {
  vztest::writeText(path(daemonfile::LoggedInUserNamesListPath), "u1@shown\nidle");
  store({item("u1", at(18, 0), Item::Daily)});
  const QString marker = path(daemonfile::ApplicationRootFolderPath) + "/idle/NoScheduledJobs.txt";
  ASSERT_TRUE(platform::plist::writeFile(path(daemonfile::ApplicationPreferenceFile),
                                         QVariantMap{{"idle", QVariantMap{{"BackupFailTextFieldValue", 3}}}}));
  controller_->readReferenceFile();
  EXPECT_TRUE(QFileInfo::exists(marker));
  platform::Clock::setFixed(at(10, 0, 0, 16));
  controller_->readReferenceFile();
  EXPECT_TRUE(controller_->reminders.isEmpty());
  platform::Clock::setFixed(at(10, 0, 0, 17));
  controller_->readReferenceFile();
  EXPECT_EQ(controller_->reminders, QStringList{"idle"});
  EXPECT_FALSE(QFileInfo::exists(marker));  // created again on the next tick, so it comes back
}

TEST_F(DueCheck, AccidentalBackupGuardAsksWithoutHoldingTheTicks) {
  const QString marker = KVLocalizedPath("MagicFile");
  ASSERT_FALSE(marker.isEmpty());
  vztest::writeText(marker, "");
  QList<platform::AlertRequest> asked;
  int answer = platform::kAlertFirstButtonReturn;  // "No"
  platform::setAlertResponder([&](const platform::AlertRequest& request) {
    asked << request;
    // A stop request written while the question is open is acted on by the stop tick.
    vztest::writeText(path(daemonfile::SchedulerState), "3");
    controller_->checkForStopTransfer();
    EXPECT_EQ(state(), "0");
    controller_->readReferenceFile();  // a tick meanwhile does not take a second job up
    return answer;
  });

  // Nobody at the console: not started, nothing removed, nobody asked.
  consoleUser_ = "loginwindow";
  store({item("u1", at(9, 58), Item::Daily), item("u1", at(18, 0), Item::Daily)});
  controller_->readReferenceFile();
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_EQ(stored().size(), 2);

  consoleUser_ = "alice";
  controller_->readReferenceFile();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0].title, "VERIFICATION TO AVOID ACCIDENTAL DATA BACKUP TO USER ACCOUNT");
  EXPECT_EQ(asked[0].text, "Would you like to proceed with the schedule backup for the user - 'u1@shown'?");
  EXPECT_EQ(asked[0].buttons, (QStringList{"No", "Yes"}));
  EXPECT_TRUE(stored().isEmpty());  // "No": every job of that account goes
  EXPECT_TRUE(controller_->started.isEmpty());
  EXPECT_FALSE(controller_->isRunning());

  answer = platform::kAlertFirstButtonReturn + 1;  // "Yes"
  store({item("u1", at(9, 58), Item::Daily)});
  controller_->readReferenceFile();
  EXPECT_EQ(controller_->started.size(), 1);
  platform::setAlertResponder({});
}

TEST_F(DueCheck, SmallServices) {
  // The W2 test reads the last login's value under the login name.
  ASSERT_TRUE(platform::plist::writeFile(path(daemonfile::LastUserLoginDetailsFilePath),
                                         QVariantMap{{"w2", "www.example.test"}, {"other", "server2"}}));
  EXPECT_TRUE(controller_->isW2Account("w2"));
  EXPECT_FALSE(controller_->isW2Account("other"));
  EXPECT_FALSE(controller_->isW2Account("none"));

  controller_->setTAVBandwidthFileForUser("tav1");
  EXPECT_TRUE(controller_->bandwidthFilePath1().startsWith("--bw-file=/"));
  EXPECT_TRUE(controller_->bandwidthFilePath1().endsWith("/tav1/Interactive/bw_tav.txt"));
  EXPECT_TRUE(controller_->bandwidthFilePath2().endsWith("/tav1/Interactive/VPThrottleB.txt"));

  // Proxy credentials only with both switches on and a password entry.
  const QString proxy = path(daemonfile::ProxySetting);
  QString user, password;
  EXPECT_FALSE(controller_->isProxyEnabled(&user, &password));
  ASSERT_TRUE(ProxyController::writeSettings(proxy, true, "127.0.0.1", "3128", false, "bob", "pw"));
  EXPECT_FALSE(controller_->isProxyEnabled(&user, &password));
  ASSERT_TRUE(ProxyController::writeSettings(proxy, true, "127.0.0.1", "3128", true, "bob", "pw"));
  EXPECT_TRUE(controller_->isProxyEnabled(&user, &password));
  EXPECT_EQ(user, "bob");
  EXPECT_EQ(password, "pw");

  // The uninstall request ends the daemon and is consumed.
  const QString uninstall = path(daemonfile::UninstallPath);
  ASSERT_TRUE(platform::plist::writeFile(uninstall, QVariantMap{{"KILLDAEMON", false}}));
  controller_->checkKillForUninstall();
  EXPECT_TRUE(exits_.isEmpty());
  ASSERT_TRUE(platform::plist::writeFile(uninstall, QVariantMap{{"KILLDAEMON", true}}));
  controller_->checkKillForUninstall();
  EXPECT_EQ(exits_, QList<int>{0});
  EXPECT_FALSE(QFileInfo::exists(uninstall));
}

}  // namespace
