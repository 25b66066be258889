/*
 * Drives the scheduler window controller against an archive on disk and checks what its actions
 * leave behind: the archived jobs, the value in a small state file and the alerts that were asked.
 * The fixture pins the clock and the current account before each test, and seed() fills the
 * archive that the controller then loads. A responder answers the alerts, so a test picks a button
 * by number. A helper process reads and edits the same archive, which shows that the window's
 * changes and another writer's have to coexist.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTableWidget>
#include <QToolBar>

#include "TestSupport.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/schedules/SchedulerState.h"
#include "common/settings/MultipleMacState.h"
#include "common/text/KVLocalizedString.h"
#include "platform/Alerts.h"
#include "platform/ApplicationDelegate.h"
#include "platform/Clock.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "widgets/VudizuvSchedulerController.h"

namespace {

// One refusal text serves both run-now cases below: a job already due shortly and a job in
// progress.
const QString kMarked = "You already have a scheduled job that has been marked for immediate backup.";

// Supplies two different names for one account: the login matches the username stored in jobs,
// while the shorter name keys the multiple-Mac settings.
class SchedulerNames : public platform::ApplicationDelegate {
 public:
  QString currentTransferLogin() const override { return "ann_t"; }
  QString currentVudizuvUserName() const override { return "ann"; }
};

// Answers every alert with `answer` (1000 + button index) and keeps what was asked.
struct SchedulerAlerts {
  // The responder captures this, so the object must stay at its address and be declared before the
  // controller, which is then destroyed first.
  SchedulerAlerts() {
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      requests << r;
      return answer;
    });
  }
  ~SchedulerAlerts() { platform::setAlertResponder({}); }
  QStringList texts() const {
    QStringList t;
    for (const auto& r : requests) t << r.text;
    return t;
  }
  // The first button means something different in each sheet: "No" when deleting, "Proceed" when
  // stopping, "Yes" in the close guard.
  int answer = platform::kAlertFirstButtonReturn;
  QList<platform::AlertRequest> requests;
};

class SchedulerWindowTest : public ::testing::Test {
 protected:
  SchedulerWindowTest() {
    platform::setApplicationDelegate(&names_);
    platform::Clock::setFixed(QDateTime(QDate(2026, 12, 9), QTime(10, 0, 0)));  // a Wednesday
  }
  // The body runs before the members are destroyed, so the delegate pointer is cleared while
  // names_ still exists.
  ~SchedulerWindowTest() override {
    platform::Clock::reset();
    platform::setApplicationDelegate(nullptr);
  }

  // Builds a job for the fixed day. The text before the first underscore becomes the second name,
  // so "ann_t" gives "ann".
  static VudizuvScheduleItem job(const QString& user, int hour, int frequency = VudizuvScheduleItem::Daily) {
    VudizuvScheduleItem item;
    item.setUsername(user);
    item.setVudizuvUserName(user.section('_', 0, 0));
    item.setScheduleTime(QDateTime(QDate(2026, 12, 9), QTime(hour, 0)));
    item.setFrequency(frequency);
    item.setDestination("MyVudizuv");
    item.setQuotaServerName("quota." + user);
    return item;
  }
  QString archive() const { return VudizuvScheduleItem::pathForApplicationFile(); }
  // An archive that yields no value reads as an empty list, so an emptiness check cannot tell the
  // two apart.
  QList<VudizuvScheduleItem> stored() const {
    return initWithContentsOfArchivedFile(archive(), kSchedulesKey).value_or(QList<VudizuvScheduleItem>{});
  }
  // Keeps the archive's order, not the window's sorted order. The tests use last() on the result
  // to find the job that was just added.
  QList<VudizuvScheduleItem> storedFor(const QString& user) const {
    QList<VudizuvScheduleItem> jobs;
    for (const auto& j : stored())
      if (j.username() == user) jobs << j;
    return jobs;
  }
  // A failed ASSERT here only leaves this helper; the calling test is marked as failed but
  // continues.
  void seed(const QList<VudizuvScheduleItem>& jobs) {
    ASSERT_TRUE(writeToArchivedFile(jobs, archive(), kSchedulesKey));
  }
  // The daemon's stand-in: a second process working on the archive.
  QByteArray tool(const QStringList& arguments) {
    // Blocks until the process ends, so its archive change is on disk before the caller goes on.
    // Both checks are non-fatal, and the output is returned even if they fail.
    QProcess p;
    p.start(VZ_BIN_DIR "/ScheduleArchiveTool", arguments);
    EXPECT_TRUE(p.waitForFinished(vztest::kRunBoundMs));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
  }
  // Null removes the file, which is a different case from writing "0": one test expects a missing
  // file to be created, another expects it to stay missing.
  void setState(const char* value) {
    if (value)
      vztest::writeText(SchedulerState::path(), value);
    else
      QFile::remove(SchedulerState::path());
  }
  QString state() const { return SchedulerState::read().value_or("<missing>"); }
  // The row counts in the table's order, earliest job first, which may differ from the order
  // passed to seed().
  static void select(VudizuvSchedulerController& c, int row) { c.schedulerSummaryTV()->selectRow(row); }

  vztest::ScopedStateRoot root_;
  SchedulerNames names_;
};

}  // namespace

TEST_F(SchedulerWindowTest, RunNowAddsOneOnceJobAndAsksTheDaemon) {
  seed({job("bob_t", 8), job("ann_t", 20), job("ann_t", 12, VudizuvScheduleItem::Hourly)});
  SchedulerAlerts alerts;
  VudizuvSchedulerController c;
  c.showSchedulerMainWindow();
  ASSERT_EQ(c.schedulerSummaryTV()->rowCount(), 2);  // ann's jobs, earliest first
  // The 12:00 hourly job was seeded after the 20:00 one but takes row 0, so row 1 below is the
  // daily job.
  EXPECT_EQ(c.configuredSchedules()[0].frequency(), VudizuvScheduleItem::Hourly);

  setState("0");
  select(c, 1);
  c.immediatelyRunSchedule();
  // With the clock fixed at 10:00:00, the new job is due at 10:00:45.
  const QDateTime due = platform::Clock::now().addSecs(45);
  QList<VudizuvScheduleItem> ann = storedFor("ann_t");
  ASSERT_EQ(ann.size(), 3);
  const VudizuvScheduleItem once = ann.last();
  EXPECT_EQ(once.frequency(), VudizuvScheduleItem::Once);
  EXPECT_EQ(once.scheduleTime(), due);
  // The new job carries just the weekday of its due time: Wednesday is 3, where a full week is 0
  // to 6.
  EXPECT_EQ(once.selectedDaysForSchedule(), QList<int>{3});
  EXPECT_EQ(once.destination(), "MyVudizuv");
  EXPECT_EQ(once.quotaServername(), "quota.ann_t");
  EXPECT_EQ(state(), "2");
  EXPECT_EQ(storedFor("bob_t").size(), 1);
  EXPECT_TRUE(alerts.requests.isEmpty());
  EXPECT_TRUE(vztest::readText(localizedPath("MonitorTraceFilePath"))
                  .contains("Start of ImmidiatelyRunSchedule In SchedulerController \n"));

  // The other process reads every field the window wrote.
  const QJsonArray dumped = QJsonDocument::fromJson(tool({"dump", archive()})).array();
  // Three seeded jobs plus the new one; bob's job is still in the archive although this window
  // does not list it.
  ASSERT_EQ(dumped.size(), 4);
  EXPECT_EQ(dumped.last(), QJsonValue::fromVariant(once.encodeWithCoder()));

  // A second run now within the minute is refused; the request is still made.
  platform::Clock::advance(30000);
  // It is now 10:00:30 and the once job is due in 15 seconds. Resetting the state to "0" lets the
  // later check prove that a refused run still writes "2".
  setState("0");
  select(c, 2);  // the same job again (the once job now sorts first)
  c.immediatelyRunSchedule();
  // Row 1 is now the hourly job, so the refusal depends on the account's pending job and not on
  // which job is selected.
  select(c, 1);
  c.immediatelyRunSchedule();
  EXPECT_EQ(alerts.texts(), QStringList({kMarked, kMarked}));
  EXPECT_TRUE(alerts.requests[0].sheet);
  EXPECT_EQ(storedFor("ann_t").size(), 3);
  EXPECT_EQ(state(), "2");

  // Later: a running job's "1" stays; a missing file is created with "2"; the multiple-Mac
  // folder is the destination.
  platform::Clock::advance(120000);
  // The settings are keyed by "ann", not by the login "ann_t".
  platform::plist::writeFile(
      settings::MultipleMacState::path(),
      QVariantMap{{"ann", QVariantMap{{"EnableMultipleMacBackupKey", "1"}, {"MultipleMacFolderName", "ann-mac"}}}});
  setState("1");
  c.reloadSchedules();
  select(c, 0);
  c.immediatelyRunSchedule();
  EXPECT_EQ(state(), "1");
  EXPECT_EQ(storedFor("ann_t").last().destination(), "ann-mac");
  // Only the newly added job takes the folder name; jobs already stored keep their destination.
  EXPECT_EQ(storedFor("bob_t").first().destination(), "MyVudizuv");
  platform::Clock::advance(120000);
  setState(nullptr);
  select(c, 0);
  c.immediatelyRunSchedule();
  EXPECT_EQ(state(), "2");
  // The three jobs from before plus one for each of the two later runs.
  EXPECT_EQ(storedFor("ann_t").size(), 5);

  // A job in progress is refused.
  tool({"status", archive(), "ann_t", "1"});
  c.reloadSchedules();
  select(c, 0);
  alerts.requests.clear();
  c.immediatelyRunSchedule();
  EXPECT_EQ(alerts.texts(), QStringList{kMarked});
  EXPECT_EQ(storedFor("ann_t").size(), 5);
}

TEST_F(SchedulerWindowTest, DeleteAndStopWithTheirSheets) {
  seed({job("ann_t", 9), job("bob_t", 8), job("ann_t", 20)});
  SchedulerAlerts alerts;
  VudizuvSchedulerController c;
  c.showSchedulerMainWindow();
  // Clearing the selection alone leaves the table's current cell in place, so both are reset to
  // leave no row chosen.
  c.schedulerSummaryTV()->clearSelection();
  c.schedulerSummaryTV()->setCurrentCell(-1, -1);
  c.deleteSchedule();
  EXPECT_EQ(alerts.texts(), QStringList{"Select a scheduled job that you wish to delete."});

  // "No" keeps the job.
  alerts.requests.clear();
  setState("2");
  select(c, 0);
  c.deleteSchedule();
  ASSERT_EQ(alerts.requests.size(), 1);
  EXPECT_EQ(alerts.requests[0].text, "Are you sure you wish to delete the scheduled job?");
  EXPECT_EQ(alerts.requests[0].buttons, QStringList({"No", "Yes"}));
  EXPECT_TRUE(alerts.requests[0].sheet);
  EXPECT_EQ(storedFor("ann_t").size(), 2);

  // The daemon marks bob's job running after the window's reload; "Yes" deletes the selected
  // job and keeps that status.
  tool({"status", archive(), "bob_t", "1"});
  alerts.answer = platform::kAlertSecondButtonReturn;
  // Row 0 is still selected, and the window's list predates bob's new status. Writing that list
  // back whole would lose the status, so the delete has to work on the archive's present content.
  c.deleteSchedule();
  ASSERT_EQ(storedFor("ann_t").size(), 1);
  EXPECT_EQ(storedFor("ann_t")[0].scheduleTime().time(), QTime(20, 0));
  ASSERT_EQ(storedFor("bob_t").size(), 1);
  EXPECT_EQ(storedFor("bob_t")[0].status(), VudizuvScheduleItem::InProgress);
  // The delete also turns the pending request "2" back into "0".
  EXPECT_EQ(state(), "0");

  // A running job's "1" (and a pending stop's "3") survive a delete.
  seed({job("ann_t", 9), job("ann_t", 20), job("bob_t", 8)});
  // Each pass deletes row 0, so the 9:00 job goes with "1" and the 20:00 job with "3", leaving ann
  // with none. The answer is still the second button, "Yes".
  for (const char* kept : {"1", "3"}) {
    c.reloadSchedules();
    setState(kept);
    select(c, 0);
    c.deleteSchedule();
    EXPECT_EQ(state(), kept);
  }
  EXPECT_TRUE(storedFor("ann_t").isEmpty());

  // Stop: only for the running job.
  seed({job("ann_t", 9), job("ann_t", 20)});
  c.reloadSchedules();
  // The state says a backup is running, but the selected job's own status does not, and that is
  // enough for a refusal.
  setState("1");
  select(c, 0);
  alerts.requests.clear();
  c.stopRunningSchedule();
  EXPECT_EQ(
      alerts.texts(),
      QStringList{
          "Select the respective scheduled job that is currently in progress to stop the backup operation of the same."});
  tool({"status", archive(), "ann_t", "1"});
  c.reloadSchedules();
  select(c, 0);
  alerts.requests.clear();
  alerts.answer = platform::kAlertSecondButtonReturn;  // "Cancel"
  c.stopRunningSchedule();
  ASSERT_EQ(alerts.requests.size(), 1);
  EXPECT_EQ(alerts.requests[0].text, "Are you sure you wish to stop the scheduled backup operation?");
  EXPECT_EQ(alerts.requests[0].buttons, QStringList({"Proceed", "Cancel"}));
  EXPECT_EQ(state(), "1");
  alerts.answer = platform::kAlertFirstButtonReturn;  // "Proceed"
  c.stopRunningSchedule();
  EXPECT_EQ(state(), "3");

  // A running job cannot be deleted.
  alerts.requests.clear();
  // The stop request has only changed the state file; the selected job still has its in-progress
  // status, so the delete is refused without asking for confirmation.
  c.deleteSchedule();
  EXPECT_EQ(alerts.texts(), QStringList{"You cannot delete a scheduled job which is in progress."});
  EXPECT_EQ(storedFor("ann_t").size(), 2);
}

TEST_F(SchedulerWindowTest, RefreshFrameAndCloseGuard) {
  seed({job("ann_t", 9), job("ann_t", 20)});
  SchedulerAlerts alerts;
  {
    // The inner scope destroys this controller before the saved frame is read and a second window
    // is opened.
    VudizuvSchedulerController c;
    c.showSchedulerMainWindow();
    ASSERT_TRUE(c.isRefreshTimerActive());
    EXPECT_EQ(c.toolbar()->objectName(), "Vudizuv Scheduler Toolbar Identifier");
    QStringList items;
    for (const QAction* action : c.toolbar()->actions())
      if (!action->isSeparator()) items << action->objectName() + ":" + action->text();
    EXPECT_EQ(items, QStringList({"NewItem:New", "EditItem:Edit", "ImmediateItem:Immediate", "RefreshItem:Refresh",
                                  "StopTransferItem:Stop Transfer", "DeleteItem:Delete"}));
    // Selects the 20:00 job. After the 7:00 job arrives the rows are 7:00, 9:00 and 20:00, so the
    // kept index 1 points to the 9:00 job.
    select(c, 1);
    // Another program adds an earlier job; the refresh shows it and keeps the row index.
    VudizuvScheduleItem early = job("ann_t", 7);
    ASSERT_TRUE(updateArchivedFile(archive(), kSchedulesKey, [&](auto& jobs) { jobs << early; }));
    // The advance covers exactly one refresh interval; the wait after it gives the window time to
    // show the third row.
    platform::Clock::advance(VudizuvSchedulerController::kRefreshIntervalMs);
    ASSERT_TRUE(vztest::waitUntil([&] { return c.schedulerSummaryTV()->rowCount() == 3; }));
    EXPECT_EQ(c.schedulerSummaryTV()->currentRow(), 1);
    EXPECT_EQ(c.configuredSchedules()[1].scheduleTime().time(), QTime(9, 0));

    // The guard: an open sheet is kept on "No" and discarded on "Yes".
    c.setSheetOpened(false, true);
    EXPECT_FALSE(c.isRefreshTimerActive());
    // Here the second button is "No", the reverse of the delete sheet.
    alerts.answer = platform::kAlertSecondButtonReturn;
    EXPECT_FALSE(c.canCloseAllWindows());
    EXPECT_TRUE(c.isAnySheetOpened());
    alerts.answer = platform::kAlertFirstButtonReturn;
    EXPECT_TRUE(c.canCloseAllWindows());
    EXPECT_FALSE(c.isAnySheetOpened());
    EXPECT_EQ(alerts.requests.last().buttons, QStringList({"Yes", "No"}));

    c.schedulerWindow()->setGeometry(40, 60, 500, 300);
    c.closeAllWindows();
    EXPECT_FALSE(c.isRefreshTimerActive());
  }
  const QString stored = platform::UserDefaults::standard().stringValue("MgSchWindowPosition");
  // Fixes x, width and height but accepts any whole number for y, even a negative one. The
  // geometry check on the second window covers y by expecting 60 again.
  EXPECT_TRUE(QRegularExpression(R"(^\{\{40, -?\d+\}, \{500, 300\}\}$)").match(stored).hasMatch())
      << stored.toStdString();
  VudizuvSchedulerController again;
  again.showSchedulerMainWindow();
  EXPECT_EQ(again.schedulerWindow()->geometry(), QRect(40, 60, 500, 300));
}

TEST_F(SchedulerWindowTest, DefaultJobAndNextJob) {
  SchedulerAlerts alerts;
  VudizuvSchedulerController c;
  c.showSchedulerMainWindow();
  // With an empty list the delete stays silent; the "Select a scheduled job" alert needs jobs to
  // choose from.
  c.deleteSchedule();  // nothing to delete, nothing asked
  EXPECT_TRUE(alerts.requests.isEmpty());
  platform::Clock::setFixed(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 30)));
  c.createScheduleForDefaultBackupSet();
  QList<VudizuvScheduleItem> ann = storedFor("ann_t");
  ASSERT_EQ(ann.size(), 1);
  // Three hours after 23:59:30 on December 31 is 02:59:30 on January 1, so the date and the year
  // must roll over with the time.
  EXPECT_EQ(ann[0].scheduleTime(), QDateTime(QDate(2027, 1, 1), QTime(2, 59, 30)));
  EXPECT_EQ(ann[0].frequency(), VudizuvScheduleItem::Daily);
  EXPECT_EQ(ann[0].selectedDaysForSchedule(), QList<int>({0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(ann[0].destination(), "MyVudizuv");
  EXPECT_EQ(ann[0].vudizuvUserName(), "ann");
  // The account has a job now: nothing more is added.
  c.createScheduleForDefaultBackupSet();
  EXPECT_EQ(storedFor("ann_t").size(), 1);
  EXPECT_EQ(c.getNextScheduleForUser("ann_t")->scheduleTime(), ann[0].scheduleTime());
  EXPECT_FALSE(c.getNextScheduleForUser("carl_t").has_value());
}

TEST_F(SchedulerWindowTest, LogViewerShowsTheFileAndKeepsTheTextOfAnUnreadableOne) {
  VudizuvSchedulerController c;
  const QString log = root_.path() + "/Backup 12-09-2026.log";
  vztest::writeText(log, "line one\n");
  c.openLogViewerForFile(log);
  EXPECT_EQ(c.logViewer()->toPlainText(), "line one\n");
  EXPECT_EQ(c.logViewer()->window()->windowTitle(), "Backup 12-09-2026.log");
  // The title follows the requested file even when it cannot be read, while the previous text
  // stays.
  c.openLogViewerForFile(root_.path() + "/missing.log");
  EXPECT_EQ(c.logViewer()->toPlainText(), "line one\n");
  EXPECT_EQ(c.logViewer()->window()->windowTitle(), "missing.log");
}

TEST_F(SchedulerWindowTest, MonitorFlavourListsEveryAccountAndCreatesNoStateFile) {
  seed({job("bob_t", 8), job("ann_t", 20), job("carl_t", 7)});
  // The current user is still ann, so a "bob-mac" destination shows that the folder is looked up
  // by the job's account.
  platform::plist::writeFile(
      settings::MultipleMacState::path(),
      QVariantMap{{"bob", QVariantMap{{"EnableMultipleMacBackupKey", "1"}, {"MultipleMacFolderName", "bob-mac"}}}});
  SchedulerAlerts alerts;
  VudizuvSchedulerController c(nullptr, SchedulerFlavour::Monitor);
  c.showSchedulerMainWindow();
  ASSERT_EQ(c.schedulerSummaryTV()->rowCount(), 3);
  // Sorted by time across accounts: carl at 7:00, bob at 8:00, ann at 20:00.
  EXPECT_EQ(c.configuredSchedules()[1].username(), "bob_t");

  setState(nullptr);
  select(c, 1);
  c.immediatelyRunSchedule();
  EXPECT_EQ(state(), "<missing>");
  ASSERT_EQ(storedFor("bob_t").size(), 2);
  EXPECT_EQ(storedFor("bob_t").last().destination(), "bob-mac");
  EXPECT_EQ(storedFor("ann_t").size(), 1);

  select(c, 0);
  c.deleteSchedule();
  ASSERT_EQ(alerts.requests.size(), 1);
  // This flavour's text has a capital "S" in "Scheduled", unlike the one checked in the delete
  // test.
  EXPECT_EQ(alerts.requests[0].text, "Are you sure you wish to delete the Scheduled job?");

  c.closeAllWindows();
  // Closing in this flavour stores no window frame, so the key must not exist afterwards.
  EXPECT_FALSE(platform::UserDefaults::standard().contains("MgSchWindowPosition"));
}
