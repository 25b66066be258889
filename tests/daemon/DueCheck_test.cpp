// The scheduler's due check, start-up re-arming and roll after a job over archive fixtures, with
// the clock pinned, the daemon's own files, status files and reporter, and the account service,
// the launch and the scheduled run answered by recording doubles.
#include "AccountServiceDoubles.h"
#include "DaemonParts.h"
#include "QuietSizeResponder.h"
#include "TestSupport.h"
#include "common/network/ProxyController.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/schedules/SchedulerState.h"
#include "common/settings/ApplicationFilePath.h"
#include "common/settings/PreferenceKeys.h"
#include "common/settings/StatusFiles.h"
#include "common/text/KVLocalizedString.h"
#include "common/text/StringExtensions.h"
#include "daemon/VudizuvDaemonController.h"
#include "daemon/launch/SchedulerTunnel.h"
#include "daemon/schedule/Scheduler.h"
#include "daemon/system/AccountFiles.h"
#include "daemon/system/LogoutState.h"
#include "daemon/windows/BackupFailureWindow.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/PropertyList.h"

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

class DueCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    resetStringTableForTesting();
    platform::Clock::setFixed(at(10, 0));
    scheduler_.useAccountService(accounts_);
    // No service answers: the account-status request after a failed check goes to a proxy port
    // where nothing listens, and finds nothing.
    ASSERT_TRUE(ProxyController::writeSettings(path(daemonfile::ProxySetting), true, "127.0.0.1", "1", false, "", ""));
    // The daemon's server look-up names new servers.
    accounts_.lookUp = [](const QString& login, const QString&, ScheduledJob& job) {
      job.serverName = "10.0.0.9";
      job.quotaServerName = "quota.example";
      job.userAtServer = login + "@10.0.0.9::derivud";
      return true;
    };
  }

  QString path(int id) { return parts_.context.pathForApplicationFile(id); }
  QString schedulerState() { return SchedulerState::read(path(daemonfile::SchedulerState)).value_or("<none>"); }
  QString archive() { return path(daemonfile::SchedulerSettingsFile); }
  void store(const QList<Item>& items) { ASSERT_TRUE(writeToArchivedFile(items, archive(), kSchedulesKey)); }
  QList<Item> stored() { return initWithContentsOfArchivedFile(archive(), kSchedulesKey).value_or(QList<Item>{}); }

  vztest::ScopedStateRoot root_;
  vztest::DaemonParts parts_;
  vztest::AccountServiceDouble accounts_;
  vztest::JobStartDouble& launches_ = parts_.launches;
  JobState& state_ = parts_.state;
  JobRecord& shared_ = parts_.state.record;
  vztest::ReportWatch& reports_ = parts_.watch;
  schedule::Scheduler scheduler_{parts_.scheduler()};
};

TEST_F(DueCheck, OnlyTheFirstDueItemStartsAndRunsAtTheEndOfTheArchive) {
  store({item("u1", at(9, 50), Item::Daily), item("u2", at(9, 55), Item::Daily), item("u3", at(12, 0), Item::Daily)});
  scheduler_.readReferenceFile();
  EXPECT_EQ(launches_.started, QStringList{"u1 u1@server"});
  QList<Item> items = stored();
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items[2].username(), "u1");
  EXPECT_EQ(items[2].status(), Item::InProgress);
  EXPECT_EQ(items[0].status(), Item::Scheduled);
  EXPECT_EQ(parts_.context.shownAccountName(), "u1@shown");
  EXPECT_TRUE(state_.isJobInHand());

  // The second due item waits while the first is in hand.
  platform::Clock::setFixed(at(10, 0, 5));
  scheduler_.readReferenceFile();
  EXPECT_EQ(launches_.started.size(), 1);
  EXPECT_EQ(stored()[0].status(), Item::Scheduled);
}

// The archive cannot be written (a full disk): the due job is not started, since neither its
// run nor its roll could be recorded and it would run again at every tick. It is told once, and
// the job starts at the first tick after the archive takes writes again.
TEST_F(DueCheck, ADueJobWaitsWhileTheArchiveCannotRecordItsRun) {
  store({item("u1", at(9, 50), Item::Daily)});
  const QString archivePath = archive();
  platform::setFullDiskForTesting([=](const QString& file) { return file == archivePath; });
  struct Clear {
    ~Clear() { platform::setFullDiskForTesting({}); }
  } clear;
  for (int tick = 0; tick < 3; ++tick) {
    platform::Clock::setFixed(at(10, 0, 5 * tick));
    scheduler_.readReferenceFile();
  }
  EXPECT_TRUE(launches_.started.isEmpty());
  EXPECT_FALSE(state_.isJobInHand());
  EXPECT_EQ(stored()[0].status(), Item::Scheduled);
  const QString told = vztest::readText(path(daemonfile::ScheduledBackupLog));
  EXPECT_EQ(told.count("The scheduled backup waits: the schedules could not be written"), 1) << told.toStdString();

  platform::setFullDiskForTesting({});
  platform::Clock::setFixed(at(10, 0, 15));
  scheduler_.readReferenceFile();
  EXPECT_EQ(launches_.started, QStringList{"u1 u1@server"});
  EXPECT_EQ(stored()[0].status(), Item::InProgress);
}

// A job's end on a full disk: neither its roll nor the removal of its status mark can be written.
// Both are kept; no other job is taken up meanwhile (the roll moves every item marked running),
// and at the first tick that can write, the roll and the removal are written and the job due
// next starts.
TEST_F(DueCheck, WhatAJobsEndCouldNotWriteIsWrittenAtALaterTickBeforeTheNextJob) {
  store({item("u1", at(9, 50), Item::Daily), item("u2", at(9, 55), Item::Daily)});
  scheduler_.readReferenceFile();
  ASSERT_EQ(launches_.started, QStringList{"u1 u1@server"});
  parts_.context.setAccountNames("u1@shown", "u1");
  ASSERT_TRUE(parts_.status.setBackupStatus());

  const QString archivePath = archive();
  const QString statusPath = settings::ApplicationStatus::path();
  platform::setFullDiskForTesting([=](const QString& file) { return file == archivePath || file == statusPath; });
  struct Clear {
    ~Clear() { platform::setFullDiskForTesting({}); }
  } clear;
  // The job ends at 10:05, as a run's end does it: the roll, then the job let go.
  platform::Clock::setFixed(at(10, 5));
  state_.setScheduled(true);
  shared_.isValidUser = true;
  scheduler_.postScheduleSettings("/sets/u1.plist");
  state_.setJobInHand(false);
  EXPECT_FALSE(parts_.status.clearBackupStatus());
  EXPECT_FALSE(state_.isScheduled());

  // u2 is due, but waits.
  platform::Clock::setFixed(at(10, 5, 5));
  scheduler_.readReferenceFile();
  EXPECT_EQ(launches_.started.size(), 1);
  EXPECT_EQ(stored()[1].status(), Item::InProgress);
  EXPECT_EQ(settings::readSharedDictionary(statusPath).value("Schedule"), "u1@shown");

  platform::setFullDiskForTesting({});
  platform::Clock::setFixed(at(10, 5, 10));
  scheduler_.readReferenceFile();
  EXPECT_FALSE(settings::readSharedDictionary(statusPath).contains("Schedule"));
  EXPECT_EQ(launches_.started, QStringList({"u1 u1@server", "u2 u2@server"}));
  // u1 waits for tomorrow, a day after the time it ran for; u2 runs.
  QList<Item> items = stored();
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0].username(), "u1");
  EXPECT_EQ(items[0].status(), Item::Scheduled);
  EXPECT_EQ(items[0].scheduleTime(), at(9, 50, 0, 15));
  EXPECT_EQ(items[1].status(), Item::InProgress);
}

// An item still marked running while no job is in hand (a job whose end never came) moves on as
// after its job at the next tick.
TEST_F(DueCheck, AnItemMarkedRunningThatNoJobHoldsMovesOn) {
  store({item("u1", at(9, 50), Item::Daily, Item::InProgress)});
  scheduler_.readReferenceFile();
  EXPECT_EQ(stored()[0].status(), Item::Scheduled);
  EXPECT_EQ(stored()[0].scheduleTime(), at(9, 50, 0, 15));
  EXPECT_TRUE(launches_.started.isEmpty());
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
  // The machine folder and the cut-off as the daemon reads them from the account's files.
  VudizuvDaemonController::System system;
  system.consoleUser = [] { return QStringLiteral("alice"); };
  system.exit = [](int) {};
  system.sizeResponder = std::make_shared<vztest::QuietSizeResponder>();
  VudizuvDaemonController daemon(system);
  launches_.destination = [&](const QString& account) { return daemon.launcher().destinationFor(account); };
  launches_.cutOff = [&](ScheduledJob& job) { daemon.launcher().readCutOff(job); };
  ASSERT_TRUE(platform::plist::writeFile(
      path(daemonfile::MultiplePCStateFilePath),
      QVariantMap{
          {"u1@shown", QVariantMap{{"EnableMultipleMacBackupKey", "1"}, {"MultipleMacFolderName", "DESK_MAC"}}}}));
  ASSERT_TRUE(platform::plist::writeFile(
      path(daemonfile::ApplicationPreferenceFile),
      QVariantMap{{"u1@shown", QVariantMap{{settings::prefkeys::kEnableCutoffTime, true},
                                           {settings::prefkeys::kCutoffTime, at(22, 30)}}}}));
  scheduler_.readReferenceFile();
  ASSERT_EQ(launches_.jobs.size(), 1);
  const ScheduledJob& job = launches_.jobs[0];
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
  EXPECT_EQ(job.sessionFile, parts_.context.sessionFile());
  EXPECT_EQ(parts_.state.executorPath, localizedPath("SchedulerExecuterPath"));  // the classic tool
  // The storage-service tool's throttle is the sign-in name's file, the one every program's pause
  // writes ("u1" is only the tool's login).
  EXPECT_EQ(parts_.state.bandwidthFiles[0],
            "--bw-file=" + settings::applicationFilePath("BandwidthThrottleFilePathForTav",
                                                         settings::path_form::kUserStandardized, "u1@shown"));
  EXPECT_EQ(job.destination, "DESK_MAC");
  EXPECT_TRUE(job.cutOffEnabled);
  EXPECT_EQ(job.cutOff, at(22, 30));

  // The next job's account has no machine folder, no cut-off and no password.
  state_.setJobInHand(false);
  store({item("u2", at(9, 55), Item::Daily)});
  scheduler_.readReferenceFile();
  ASSERT_EQ(launches_.jobs.size(), 2);
  const ScheduledJob& next = launches_.jobs[1];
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
    scheduler_.readReferenceFile();
    ASSERT_TRUE(launches_.started.isEmpty()) << tick.toString(Qt::ISODate).toStdString();
  }
  EXPECT_EQ(stored(), items);
  platform::Clock::setFixed(tick);
  scheduler_.readReferenceFile();
  EXPECT_EQ(launches_.started, QStringList{"u1 u1@server"});
}

TEST_F(DueCheck, AOneTimeItemHoldsBackEveryRecurringItem) {
  const QList<Item> items = {item("u1", at(10, 0, 0, 21), Item::Once), item("u2", at(9, 55), Item::Daily),
                             item("u2", at(8, 0, 0, 10), Item::Daily)};
  store(items);
  scheduler_.readReferenceFile();
  EXPECT_TRUE(launches_.started.isEmpty());
  EXPECT_EQ(stored(), items);
}

TEST_F(DueCheck, PastItemsThatAreNotDueAreRolledAndTheirCutSessionForgotten) {
  store({item("u1", at(9, 0, 0, 11), Item::Daily), item("u2", at(9, 0), Item::Daily, Item::Completed),
         item("u3", at(7, 0), Item::Once)});
  const QString logout = path(daemonfile::LogoutStatePath);
  ASSERT_TRUE(platform::plist::writeFile(
      logout, QVariantList{QVariantMap{{"UserName", "alice"}, {"VudizuvUser", "u1@shown"}, {"Session", "/s.log"}}}));

  // The past one-time item goes first; until then the recurring items wait.
  scheduler_.readReferenceFile();
  EXPECT_EQ(stored().size(), 2);
  EXPECT_EQ(stored()[0].scheduleTime(), at(9, 0, 0, 11));
  scheduler_.readReferenceFile();
  EXPECT_TRUE(launches_.started.isEmpty());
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
  scheduler_.readReferenceFile();
  EXPECT_EQ(parts_.context.sessionFile(), "/cut.log");
  EXPECT_FALSE(logoutstate::read(logout).value(0).toMap().contains("VudizuvUser"));
}

TEST_F(DueCheck, AFailedAccountCheckMovesTheAccountsJobsOn) {
  store({item("u1", at(9, 58), Item::Daily), item("u1", at(7, 30), Item::Hourly, Item::Scheduled),
         item("u2", at(18, 0), Item::Daily)});
  accounts_.invalid = {"u1"};
  scheduler_.readReferenceFile();
  EXPECT_TRUE(launches_.started.isEmpty());
  EXPECT_FALSE(state_.isJobInHand());
  EXPECT_FALSE(state_.isScheduled());
  EXPECT_EQ(schedulerState(), "0");
  QList<Item> items = stored();
  ASSERT_EQ(items.size(), 3);
  // The checked job goes to its next day; the other waiting job of the account one hour on from
  // today at its time; the other account's job stays.
  EXPECT_EQ(items[2].scheduleTime(), at(9, 58, 0, 15));
  EXPECT_EQ(items[2].status(), Item::Scheduled);
  EXPECT_EQ(items[0].scheduleTime(), at(8, 30));
  EXPECT_EQ(items[1].scheduleTime(), at(18, 0));
  // The failure is reported about the job that was checked, and counted as a missed job.
  ASSERT_EQ(parts_.reportedJobs.size(), 1);
  EXPECT_EQ(parts_.reportedJobs[0].item.value_or(Item()).username(), "u1");
  EXPECT_EQ(parts_.reportedJobs[0].scheduledAt, at(9, 58));
  EXPECT_TRUE(reports_.reports[0].startsWith("Failed to login to 'u1@shown' account."))
      << reports_.reports[0].toStdString();
  EXPECT_EQ(reports_.failures, QStringList{"Login Failure"});
}

// The main application backs the same account up: the due job is not started but moves on to
// its next time, and the report of it is about that job.
TEST_F(DueCheck, AnInteractiveBackupOfTheAccountPutsTheDueJobOff) {
  store({item("u1", at(9, 58), Item::Daily), item("u2", at(18, 0), Item::Daily)});
  settings::ApplicationStatus::setInteractiveBackupStatus("u1@shown");
  parts_.programsRunning << "ZedividivoRid";
  scheduler_.readReferenceFile();
  EXPECT_TRUE(launches_.started.isEmpty());
  EXPECT_FALSE(state_.isJobInHand());
  EXPECT_FALSE(state_.isScheduled());
  EXPECT_EQ(schedulerState(), "0");
  EXPECT_TRUE(shared_.userNameForValidAccount.isEmpty());
  ASSERT_EQ(reports_.reports,
            QStringList{"Schedule backup will be set to next frequency as an interactive backup is in progress."});
  ASSERT_EQ(parts_.reportedJobs.size(), 1);
  EXPECT_EQ(parts_.reportedJobs[0].account, "u1@shown");
  EXPECT_EQ(parts_.reportedJobs[0].scheduledAt, at(9, 58));
  const QList<Item> items = stored();
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[1].username(), "u1");
  EXPECT_EQ(items[1].scheduleTime(), at(9, 58, 0, 15));
  EXPECT_EQ(items[1].status(), Item::Scheduled);
}

// The account check of the due job makes the daemon's daily server look-up, which rewrites the
// servers of the account's jobs: the job is still the one the tick read, and it starts now.
TEST_F(DueCheck, TheDaemonsOwnServerLookUpDoesNotHoldTheDueJobBack) {
  store({item("u1", at(9, 58), Item::Daily), item("u2", at(18, 0), Item::Daily)});
  accounts_.check = [&](const QString& login, ScheduledJob& job) {
    scheduler_.makeScriptCallPerDay(login, job);
    return true;
  };
  scheduler_.readReferenceFile();
  ASSERT_EQ(launches_.started.size(), 1);
  EXPECT_TRUE(launches_.started[0].startsWith("u1 "));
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
  parts_.run.quotaExceeded = {"u1@shown"};
  scheduler_.readReferenceFile();
  EXPECT_TRUE(launches_.started.isEmpty());
  EXPECT_EQ(accounts_.quotaRefreshes, 1);
  // The quota note about the refused job and the account's log-out line, once.
  ASSERT_EQ(parts_.reportedJobs.size(), 1);
  EXPECT_EQ(parts_.reportedJobs[0].account, "u1@shown");
  EXPECT_TRUE(reports_.reports[0].contains("quota", Qt::CaseInsensitive)) << reports_.reports[0].toStdString();
  EXPECT_EQ(parts_.run.logoutLines, 1);
  EXPECT_EQ(schedulerState(), "0");
  EXPECT_FALSE(state_.isJobInHand());
  QList<Item> items = stored();
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0].scheduleTime(), at(10, 0, 0, 21));  // weekly: now + 7 days
  EXPECT_EQ(items[1].scheduleTime(), at(9, 58, 0, 15));

  // 30 minutes later a due job of the same account asks again only once the refresh is stale.
  platform::Clock::setFixed(at(10, 30));
  store({item("u1", at(10, 29), Item::Daily)});
  scheduler_.readReferenceFile();
  EXPECT_EQ(accounts_.quotaRefreshes, 2);  // the refresh inside the gate, not a new background one
  platform::Clock::setFixed(at(10, 31));
  store({item("u1", at(10, 30), Item::Daily)});
  parts_.run.quotaExceeded.clear();
  scheduler_.readReferenceFile();
  EXPECT_EQ(accounts_.quotaRefreshes, 3);
  EXPECT_EQ(launches_.started.size(), 1);
}

TEST_F(DueCheck, AContinuousPassIsStoppedFirstWithoutHoldingTheTick) {
  store({item("u1", at(9, 59), Item::Daily)});
  state_.setContinuousPass(true);
  scheduler_.readReferenceFile();
  EXPECT_EQ(parts_.run.cancels, QStringList{QString()});  // the daemon's own request
  EXPECT_TRUE(launches_.started.isEmpty());

  platform::Clock::setFixed(at(10, 0, 30));
  scheduler_.readReferenceFile();  // still running: waits, asks no second time
  EXPECT_EQ(parts_.run.cancels.size(), 1);
  EXPECT_TRUE(launches_.started.isEmpty());

  platform::Clock::setFixed(at(10, 1, 5));  // 65 s after the request: the job goes ahead
  scheduler_.readReferenceFile();
  EXPECT_EQ(launches_.started.size(), 1);
  EXPECT_FALSE(state_.isContinuousPass());
}

TEST_F(DueCheck, StartUpReArmsAndRollAfterJobLeavesTheDaemonIdle) {
  store({item("u1", at(10, 0), Item::Daily, Item::InProgress), item("u2", at(9, 0), Item::Once, Item::Completed)});
  scheduler_.resettingOldSchedules();
  scheduler_.configureScheduledItems();
  QList<Item> items = stored();
  ASSERT_EQ(items.size(), 1);
  EXPECT_EQ(items[0].scheduleTime(), at(10, 2));
  EXPECT_EQ(items[0].status(), Item::Scheduled);

  // A daily job that ran at 09:00 and ended at 09:20.
  store({item("u1", at(9, 0), Item::Daily, Item::InProgress)});
  platform::Clock::setFixed(at(9, 20));
  const QString logout = path(daemonfile::LogoutStatePath);
  ASSERT_TRUE(platform::plist::writeFile(
      logout, QVariantList{QVariantMap{{"UserName", "alice"}, {"BackupProgressState", true}}}));
  shared_.isValidUser = true;
  scheduler_.postScheduleSettings("/sets/u1.plist");  // not a scheduled job: nothing happens
  EXPECT_EQ(stored()[0].status(), Item::InProgress);
  state_.setScheduled(true);
  scheduler_.postScheduleSettings("/sets/u1.plist");
  EXPECT_EQ(stored()[0].scheduleTime(), at(9, 0, 0, 15));
  EXPECT_EQ(stored()[0].status(), Item::Scheduled);
  EXPECT_EQ(schedulerState(), "0");
  EXPECT_FALSE(state_.isScheduled());
  EXPECT_FALSE(logoutstate::read(logout).value(0).toMap().value("BackupProgressState").toBool());
}

TEST_F(DueCheck, MissingArchiveIsNeitherReadAsDueNorCreated) {
  scheduler_.resettingOldSchedules();
  scheduler_.configureScheduledItems();
  scheduler_.readReferenceFile();
  EXPECT_TRUE(launches_.started.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(archive()));
}

TEST_F(DueCheck, ReminderForASignedInAccountWithoutJobsComesAfterItsDays) {
  vztest::writeText(path(daemonfile::LoggedInUserNamesListPath), "u1@shown\nidle");
  store({item("u1", at(18, 0), Item::Daily)});
  const QString marker = path(daemonfile::ApplicationRootFolderPath) + "/idle/NoScheduledJobs.txt";
  ASSERT_TRUE(platform::plist::writeFile(path(daemonfile::ApplicationPreferenceFile),
                                         QVariantMap{{"idle", QVariantMap{{"BackupFailTextFieldValue", 3}}}}));
  BackupFailureWindow& reminder = parts_.reporter.backupFailureWindow();
  scheduler_.readReferenceFile();
  EXPECT_TRUE(QFileInfo::exists(marker));
  platform::Clock::setFixed(at(10, 0, 0, 16));
  scheduler_.readReferenceFile();
  EXPECT_FALSE(reminder.isVisible());
  platform::Clock::setFixed(at(10, 0, 0, 17));
  scheduler_.readReferenceFile();
  EXPECT_TRUE(reminder.isVisible());
  EXPECT_TRUE(reminder.mainText().contains("User: 'idle'")) << reminder.mainText().toStdString();
  EXPECT_FALSE(reminder.mainText().contains("u1@shown"));
  EXPECT_FALSE(QFileInfo::exists(marker));  // created again on the next tick, so it comes back
}

TEST_F(DueCheck, AccidentalBackupGuardAsksWithoutHoldingTheTicks) {
  const QString marker = localizedPath("MagicFile");
  ASSERT_FALSE(marker.isEmpty());
  vztest::writeText(marker, "");
  QList<platform::AlertRequest> asked;
  int answer = platform::kAlertFirstButtonReturn;  // "No"
  platform::setAlertResponder([&](const platform::AlertRequest& request) {
    asked << request;
    scheduler_.readReferenceFile();  // a tick meanwhile does not take a second job up
    return answer;
  });

  // Nobody at the console: not started, nothing removed, nobody asked.
  parts_.console = "loginwindow";
  store({item("u1", at(9, 58), Item::Daily), item("u1", at(18, 0), Item::Daily)});
  scheduler_.readReferenceFile();
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_EQ(stored().size(), 2);

  parts_.console = "alice";
  scheduler_.readReferenceFile();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0].title, "VERIFICATION TO AVOID ACCIDENTAL DATA BACKUP TO USER ACCOUNT");
  EXPECT_EQ(asked[0].text, "Would you like to proceed with the schedule backup for the user - 'u1@shown'?");
  EXPECT_EQ(asked[0].buttons, (QStringList{"No", "Yes"}));
  EXPECT_TRUE(stored().isEmpty());  // "No": every job of that account goes
  EXPECT_TRUE(launches_.started.isEmpty());
  EXPECT_FALSE(state_.isJobInHand());

  answer = platform::kAlertFirstButtonReturn + 1;  // "Yes"
  store({item("u1", at(9, 58), Item::Daily)});
  scheduler_.readReferenceFile();
  EXPECT_EQ(launches_.started.size(), 1);
  platform::setAlertResponder({});
}

// The daemon's own ticks go on while the guard's question is open: a stop request written
// meanwhile is acted on by the stop tick.
TEST(DueCheckInTheDaemon, AStopRequestIsActedOnWhileTheGuardAsks) {
  vztest::ScopedStateRoot root;
  resetStringTableForTesting();
  platform::Clock::setFixed(at(10, 0));
  VudizuvDaemonController::System system;
  system.consoleUser = [] { return QStringLiteral("alice"); };
  system.sessionState = [](const QString&) { return platform::system::GraphicalSessionState::Unknown; };
  system.exit = [](int) {};
  system.sizeResponder = std::make_shared<vztest::QuietSizeResponder>();
  VudizuvDaemonController controller(system);
  const QString stateFile = controller.context().pathForApplicationFile(daemonfile::SchedulerState);
  const QString archive = controller.context().pathForApplicationFile(daemonfile::SchedulerSettingsFile);
  vztest::writeText(localizedPath("MagicFile"), "");
  ASSERT_TRUE(writeToArchivedFile({item("u1", at(9, 58), Item::Daily)}, archive, kSchedulesKey));
  int asked = 0;
  platform::setAlertResponder([&](const platform::AlertRequest&) {
    ++asked;
    vztest::writeText(stateFile, "3");
    controller.checkForStopTransfer();
    EXPECT_EQ(SchedulerState::read(stateFile).value_or("<missing>"), "0");
    return platform::kAlertFirstButtonReturn;  // "No"
  });
  controller.scheduler().readReferenceFile();
  platform::setAlertResponder({});
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(initWithContentsOfArchivedFile(archive, kSchedulesKey).value_or(QList<Item>{}).isEmpty());
  EXPECT_FALSE(controller.jobState().isJobInHand());
  platform::Clock::reset();
}

TEST_F(DueCheck, SmallServices) {
  // The W2 test reads the last login's value under the login name.
  ASSERT_TRUE(platform::plist::writeFile(path(daemonfile::LastUserLoginDetailsFilePath),
                                         QVariantMap{{"w2", "www.example.test"}, {"other", "server2"}}));
  EXPECT_TRUE(daemonaccounts::isW2Account(parts_.context, "w2"));
  EXPECT_FALSE(daemonaccounts::isW2Account(parts_.context, "other"));
  EXPECT_FALSE(daemonaccounts::isW2Account(parts_.context, "none"));

  const auto [first, second] = schedule::Scheduler::bandwidthFileOptions("tav1");
  EXPECT_TRUE(first.startsWith("--bw-file=/"));
  EXPECT_TRUE(first.endsWith("/tav1/Interactive/bw_tav.txt"));
  EXPECT_TRUE(second.endsWith("/tav1/Interactive/VPThrottleB.txt"));

  // Proxy credentials only with both switches on and a password entry.
  const QString proxy = path(daemonfile::ProxySetting);
  QString user, password;
  EXPECT_FALSE(daemonaccounts::proxyCredentials(parts_.context, &user, &password));
  ASSERT_TRUE(ProxyController::writeSettings(proxy, true, "127.0.0.1", "3128", false, "bob", "pw"));
  EXPECT_FALSE(daemonaccounts::proxyCredentials(parts_.context, &user, &password));
  ASSERT_TRUE(ProxyController::writeSettings(proxy, true, "127.0.0.1", "3128", true, "bob", "pw"));
  EXPECT_TRUE(daemonaccounts::proxyCredentials(parts_.context, &user, &password));
  EXPECT_EQ(user, "bob");
  EXPECT_EQ(password, "pw");

  // The uninstall request ends the daemon and is consumed.
  const QString uninstall = path(daemonfile::UninstallPath);
  const QString scheduledLog = path(daemonfile::ScheduledBackupLog);
  vztest::writeText(scheduledLog, QString(204801, 'x'));  // over its limit
  ASSERT_TRUE(settings::ScheduledCancelFile::startRSyncOperation());
  ASSERT_TRUE(platform::plist::writeFile(uninstall, QVariantMap{{"KILLDAEMON", false}}));
  scheduler_.checkKillForUninstall();
  EXPECT_TRUE(parts_.life.ends.isEmpty());
  EXPECT_EQ(settings::ScheduledCancelFile::contents(), "1");
  ASSERT_TRUE(platform::plist::writeFile(uninstall, QVariantMap{{"KILLDAEMON", true}}));
  scheduler_.checkKillForUninstall();
  EXPECT_EQ(parts_.life.ends, QList<int>{0});
  // The daemon's transfers are told to stop and its logs trimmed first.
  EXPECT_EQ(settings::ScheduledCancelFile::contents(), "3");
  EXPECT_FALSE(QFileInfo::exists(scheduledLog));
  EXPECT_FALSE(QFileInfo::exists(uninstall));
}

}  // namespace
