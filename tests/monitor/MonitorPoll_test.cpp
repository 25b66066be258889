/*
 * Checks how the monitor turns files that other programs write into its tray image, tool tip, menu
 * items and windows. checkForTotalQuota() is the poll that does this: a test writes a file, calls
 * the poll directly instead of waiting for a timer, and looks at the controller or at the file it
 * wrote back. Results carry over from one poll to the next, so several tests run a chain of polls
 * on one controller and the order of the steps counts. The last test uses distributed
 * notifications in place of files.
 */
#include "MonitorTestSupport.h"

#include "common/schedules/SchedulerState.h"
#include "common/settings/QuotaDetails.h"
#include "common/text/StringExtensions.h"
#include "monitor/MonitorFileTable.h"
#include "platform/Bundle.h"
#include "platform/DistributedNotifications.h"
#include "widgets/VudizuvSchedulerController.h"

#include <QFile>
#include <QMainWindow>

using vztest::MonitorTest;

namespace {

const QString kUpgradeToolTip =
    "You have exceeded the allocated quota limit. For further backups you have to upgrade your account. Click the "
    "'Upgrade Account' menu item to upgrade your Vudizuv account";

// Stores both figures as encrypted strings, the form in which these tests hand them to the poll.
void writeQuota(const QString& account, const QString& total, const QString& used) {
  vztest::MonitorTest::writePlist(
      monitorfile::userFilePath(monitorfile::UserDetailsPath, account),
      QVariantMap{{"TOTALQUOTASIZE", encryptedString(total)}, {"USEDQUOTASIZE", encryptedString(used)}});
}

QString webStatePath() { return localizedPath("WebmanagementFilePath"); }
QString webTempPath() { return localizedPath("WebmanagementFilePathTemp"); }

}  // namespace

TEST_F(MonitorTest, FileTablesGiveTheirKeysAndNothingElse) {
  EXPECT_EQ(monitorfile::pathForApplicationFile(monitorfile::SchedulerState), localizedPath("SchedulerState"));
  // The raw entry still has its "%@" placeholder; userFilePath() is what puts the account in.
  EXPECT_TRUE(monitorfile::pathForApplicationFile(monitorfile::UserDetailsPath).contains("%@"));
  EXPECT_EQ(monitorfile::pathForApplicationFile(monitorfile::ApplicationExecName), "ZedividivoRid");
  // Ids that the table does not hold, a negative one included, give an empty string.
  for (int id : {1, 8, 34, 36, -1}) EXPECT_EQ(monitorfile::pathForApplicationFile(id), "") << id;
  // The scheduler has its own table: 34 is a key here though the monitor's table does not know it,
  // so ids cannot be carried from one to the other.
  EXPECT_EQ(schedulerfile::pathForApplicationFile(35), "");
  EXPECT_EQ(schedulerfile::pathForApplicationFile(34), localizedPath("WebManagementLogFilePath"));
  EXPECT_EQ(monitorfile::userFilePath(monitorfile::CDPFilePath, "ann"), root_.supportFolder() + "/Users/ann/CDP.plist");
  // An account name that is empty or would lead to another folder gives no path at all.
  for (const QString& bad : {QString(""), QString(".."), QString("a/b")})
    EXPECT_EQ(monitorfile::userFilePath(monitorfile::CDPFilePath, bad), "");
}

TEST_F(MonitorTest, QuotaImageFollowsTheRoundedSpaceLeft) {
  signIn("ann");
  VudizuvMonitorController c;
  c.awakeFromNib();
  EXPECT_EQ(c.statusImage(), "vudizuv");
  c.checkForTotalQuota();  // no quota file: nothing changes
  EXPECT_EQ(c.toolTip(), "Vudizuv Monitor");

  // The space left is rounded before it is judged. Of 1000, 989.6 used leaves 10.4, rounded to 10,
  // and asks for an upgrade; 989.4 leaves 10.6, rounded to 11, and does not. The cases alternate,
  // so the image has to change back as well as over.
  struct Case {
    const char* used;
    bool upgrade;
  } cases[] = {{"989.6", true}, {"989.4", false}, {"1200", true}, {"10", false}};
  for (const Case& k : cases) {
    writeQuota("ann", "1000", k.used);
    c.checkForTotalQuota();
    EXPECT_EQ(c.statusImage(), k.upgrade ? "VudizuvUpgradeMenuIcon" : "vudizuv") << k.used;
    EXPECT_EQ(c.toolTip(), k.upgrade ? kUpgradeToolTip : QString("Vudizuv Monitor")) << k.used;
  }
  // Brings the upgrade image up once more, because the last case above left the normal one.
  writeQuota("ann", "1000", "999");
  c.checkForTotalQuota();
  QFile::remove(monitorfile::userFilePath(monitorfile::UserDetailsPath, "ann"));
  c.checkForTotalQuota();  // the file went away: the upgrade image stays
  EXPECT_EQ(c.statusImage(), "VudizuvUpgradeMenuIcon");
}

TEST_F(MonitorTest, SecondBrandKeepsItsImage) {
  // Set before the string table is reset, so that the strings are looked up again for this brand.
  vztest::ScopedEnv brand(platform::bundle::kBrandVariable, "derivud");
  resetStringTableForTesting();
  signIn("ann");
  // This is 200 over the total, which gives the first brand its upgrade image and tool tip; here
  // both stay as they are.
  writeQuota("ann", "1000", "1200");
  VudizuvMonitorController c;
  c.awakeFromNib();
  c.checkForTotalQuota();
  EXPECT_EQ(c.statusImage(), "derivud");
  EXPECT_EQ(c.toolTip(), "Derivud Monitor");
  EXPECT_EQ(c.statusMenu(), c.kvMenu1());
}

TEST_F(MonitorTest, ScheduleDetailsFlagOpensTheSchedulesWindowOnce) {
  signIn("ann");
  const QString counts = monitorfile::userFilePath(monitorfile::BackupFailCountFilePath, "ann");
  // FailCount is there to show that the poll clears the flag without losing the file's other
  // entry.
  writePlist(counts, QVariantMap{{"ViewScheduleDetails", true}, {"FailCount", 3}});
  VudizuvMonitorController c;
  c.awakeFromNib();
  c.checkForTotalQuota();
  ASSERT_TRUE(c.schedulerController()->schedulerWindow());
  EXPECT_TRUE(c.schedulerController()->schedulerWindow()->isVisible());
  EXPECT_EQ(readPlist(counts), (QVariantMap{{"ViewScheduleDetails", false}, {"FailCount", 3}}));

  // The flag is false by now, so the next poll has no reason to reopen a window the user closed.
  c.schedulerController()->schedulerWindow()->close();
  c.checkForTotalQuota();
  EXPECT_FALSE(c.schedulerController()->schedulerWindow()->isVisible());
}

TEST_F(MonitorTest, CutOffMinuteAsksTheDaemonToStopOnEveryPollOfThatMinute) {
  signIn("ann");
  // The running job comes second, behind another account's, so looking at the first job would not
  // be enough.
  ASSERT_TRUE(
      writeToArchivedFile({job("bob"), job("ann", VudizuvScheduleItem::InProgress)}, archivePath(), kSchedulesKey));
  const QString prefs = monitorfile::pathForApplicationFile(monitorfile::ApplicationPreferenceFile);
  // The stored cut-off is dated 2020: its hour and minute count, its date does not.
  const auto setCutOff = [&](bool enabled, QTime time) {
    writePlist(prefs, QVariantMap{{"ann", QVariantMap{{"EnableCutoffTimeKey", enabled},
                                                      {"CutoffTimeKey", QDateTime(QDate(2020, 1, 1), time)}}}});
  };
  const QString state = SchedulerState::path();
  VudizuvMonitorController c;
  c.awakeFromNib();

  // The fixture's clock stands at 14:05:30, inside the cut-off minute.
  setCutOff(true, QTime(14, 5));
  vztest::writeText(state, "1");
  c.checkForTotalQuota();
  EXPECT_EQ(vztest::readText(state), "5");
  // Puts the "1" back because the poll replaced it. A second "5" shows that the request is
  // repeated within the minute, up to 14:05:59.
  vztest::writeText(state, "1");
  platform::Clock::setFixed(QDateTime(QDate(2026, 12, 9), QTime(14, 5, 59)));
  c.checkForTotalQuota();
  EXPECT_EQ(vztest::readText(state), "5");

  // Another minute, the cut-off switched off, or no job running: nothing is written.
  vztest::writeText(state, "1");
  platform::Clock::setFixed(QDateTime(QDate(2026, 12, 9), QTime(14, 6, 0)));
  c.checkForTotalQuota();
  EXPECT_EQ(vztest::readText(state), "1");
  // Back inside the minute, so the disabled switch is the one thing that holds the request back.
  platform::Clock::setFixed(QDateTime(QDate(2026, 12, 9), QTime(14, 5, 10)));
  setCutOff(false, QTime(14, 5));
  c.checkForTotalQuota();
  EXPECT_EQ(vztest::readText(state), "1");
  setCutOff(true, QTime(14, 5));
  // The cut-off applies again, but the archive now has a job that is scheduled and not in
  // progress, so a "1" in the state file is not enough.
  ASSERT_TRUE(writeToArchivedFile({job("ann")}, archivePath(), kSchedulesKey));
  c.checkForTotalQuota();
  EXPECT_EQ(vztest::readText(state), "1");
}

TEST_F(MonitorTest, AgentTemporaryStateDecidesTheWebManagementItem) {
  signIn("ann");
  // The entry "1" turns the item on at awakeFromNib(). The entry for bob shows later that a
  // removal touches just the one account.
  writePlist(webStatePath(), QVariantMap{{"ann", "1"}, {"bob", "1"}});
  VudizuvMonitorController c;
  c.awakeFromNib();
  QAction* item = c.itemWithTag(VudizuvMonitorController::kWebManagementTag);
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->isEnabled());
  EXPECT_TRUE(item->isChecked());

  // "4": the account's entry goes and the item turns off; other accounts stay.
  writePlist(webTempPath(), QVariantMap{{"ann", QVariantMap{{"User_State", "4"}, {"User_Message", "no"}}}});
  c.checkForTotalQuota();
  EXPECT_FALSE(item->isChecked());
  EXPECT_EQ(readPlist(webStatePath()), (QVariantMap{{"bob", "1"}}));

  // "2" over an entry "1": removed, with the sign-in message.
  writePlist(webStatePath(), QVariantMap{{"ann", "1"}});
  writePlist(webTempPath(), QVariantMap{{"ann", QVariantMap{{"User_State", "2"}}}});
  c.checkForTotalQuota();
  EXPECT_EQ(shownMessage(c), "Authentication failed. Login to Diviviz era Zid with your updated credentials.");
  EXPECT_TRUE(readPlist(webStatePath()).isEmpty());
  EXPECT_FALSE(item->isChecked());

  // Entries "2" and "3" leave the item as it is.
  QFile::remove(webTempPath());
  // With the agent's file gone the stored entry is what the poll sees. The item is set by hand to
  // both positions first, since trying one alone could not tell "left as it is" from "set to that
  // value".
  for (const char* entry : {"2", "3"}) {
    for (bool on : {true, false}) {
      item->setChecked(on);
      writePlist(webStatePath(), QVariantMap{{"ann", entry}});
      c.checkForTotalQuota();
      EXPECT_EQ(item->isChecked(), on) << entry;
    }
  }
}

TEST_F(MonitorTest, TestingMachineMarkerKeepsTheItemOffAndAccountChangesAreFollowed) {
  signIn("ann");
  // The marker keeps the item off even though the stored entry says "1".
  vztest::writeText(localizedPath("MagicFile"), "");
  writePlist(webStatePath(), QVariantMap{{"ann", "1"}, {"bob", "1"}});
  VudizuvMonitorController c;
  c.awakeFromNib();
  QAction* item = c.itemWithTag(VudizuvMonitorController::kWebManagementTag);
  EXPECT_FALSE(item->isChecked());
  QFile::remove(localizedPath("MagicFile"));

  // The sign-in rewrites the login file and the poll notices the new account; the agent's "3" then
  // removes bob's entry and leaves ann's.
  signIn("bob");
  writePlist(webTempPath(), QVariantMap{{"bob", QVariantMap{{"User_State", "3"}}}});
  c.checkForTotalQuota();
  EXPECT_EQ(c.previouslyLoggedInUser(), "bob");
  EXPECT_EQ(readPlist(webStatePath()), (QVariantMap{{"ann", "1"}}));

  // A file without a name keeps the account; no file disables the item.
  writePlist(loginPath(), QVariantMap{{"Username", "x"}});
  // "Username" is not the key the account is read from, so this file names no account and bob
  // stays current.
  c.checkForTotalQuota();
  EXPECT_EQ(c.previouslyLoggedInUser(), "bob");
  QFile::remove(loginPath());
  c.checkForTotalQuota();
  EXPECT_FALSE(item->isEnabled());
}

TEST_F(MonitorTest, ProgressItemFollowsBackupsAndRestores) {
  signIn("ann");
  VudizuvMonitorController c;
  c.awakeFromNib();
  QMenu* menu = c.kvMenu();
  const QString status = monitorfile::pathForApplicationFile(monitorfile::ApplicationStatusPath);
  // The item is taken out of the menu, not just disabled, while nothing runs.
  EXPECT_EQ(indexOfTag(menu, VudizuvMonitorController::kProgressTag), -1);

  writePlist(status, QVariantMap{{"Interactive", "ann"}});
  c.checkForTotalQuota();
  // The position depends on what runs: index 8 for this backup, 7 for the restore further down.
  EXPECT_EQ(indexOfTag(menu, VudizuvMonitorController::kProgressTag), 8);
  EXPECT_EQ(menu->actions()[8]->text(), "Show Progress...");
  writePlist(status, QVariantMap{});
  c.checkForTotalQuota();
  EXPECT_EQ(indexOfTag(menu, VudizuvMonitorController::kProgressTag), -1);

  // The daemon's job of an account in the archive counts too.
  ASSERT_TRUE(writeToArchivedFile({job("bob")}, archivePath(), kSchedulesKey));
  // The scheduled job belongs to bob while ann is signed in: the item follows the run, not the
  // login.
  writePlist(status, QVariantMap{{"Schedule", "bob"}});
  c.checkForTotalQuota();
  EXPECT_NE(indexOfTag(menu, VudizuvMonitorController::kProgressTag), -1);
  writePlist(status, QVariantMap{});
  c.checkForTotalQuota();

  // A restore's item stays through polls until it ends.
  c.enableShowProgress();
  // No application status stands behind a restore, so the polls must not take the item away;
  // hideShowProgress() does.
  EXPECT_EQ(indexOfTag(menu, VudizuvMonitorController::kProgressTag), 7);
  c.checkForTotalQuota();
  EXPECT_EQ(indexOfTag(menu, VudizuvMonitorController::kProgressTag), 7);
  c.hideShowProgress();
  EXPECT_EQ(indexOfTag(menu, VudizuvMonitorController::kProgressTag), -1);
}

TEST_F(MonitorTest, ContinuousBackupItemNotificationsArriveOverTheBus) {
  VudizuvMonitorController c;
  c.setObserveOnlyThisProcess(true);
  c.awakeFromNib();
  QMenu* menu = c.kvMenu();
  // Taken before anything arrives, so the later checks hold whatever number of items the menu
  // starts with.
  const int items = int(menu->actions().size());

  ASSERT_TRUE(platform::postDistributedNotification("RemoveCDPItem"));
  // Waits because the notification is handled when the event loop delivers it.
  ASSERT_TRUE(vztest::waitUntil([&] { return menu->actions().size() == items - 1; }));
  EXPECT_EQ(indexOfTag(menu, VudizuvMonitorController::kContinuousBackupTag), -1);

  // Two requests must give one item. ShowRestoreProgress is posted last as a marker: notifications
  // arrive in the order sent, so once it has been handled the two before it have been as well.
  platform::postDistributedNotification("AddCDPItem");
  platform::postDistributedNotification("AddCDPItem");
  platform::postDistributedNotification("ShowRestoreProgress");
  ASSERT_TRUE(vztest::waitUntil([&] { return c.isRestoreProgress(); }));
  EXPECT_EQ(indexOfTag(menu, VudizuvMonitorController::kContinuousBackupTag), 5);
  EXPECT_EQ(menu->actions().size(), items + 1);  // one item added, and the progress item
  EXPECT_EQ(titles(menu).count("Continuous Data Protection"), 1);
}
