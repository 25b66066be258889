/*
 * Operates the schedule edit sheet with mouse and key events and then reads the job archive back
 * from disk, so a test covers the way from a click to the stored job. A fixture fixes the clock,
 * installs the account names and opens the scheduler window; tests seed the archive, open the
 * sheet for a new or selected job, change it and save or cancel. A separate tool process alters
 * the archive while the sheet is open, to check that a save works on the current file. The last
 * test looks at the pixels of the day tiles.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTableWidget>
#include <QToolBar>

#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "common/schedules/ScheduleArchive.h"
#include "common/schedules/ScheduleEdit.h"
#include "common/schedules/ScheduleTimes.h"
#include "common/schedules/SchedulerState.h"
#include "platform/Alerts.h"
#include "platform/ApplicationDelegate.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "widgets/DayControl.h"
#include "widgets/ScheduleEditSheet.h"
#include "widgets/VudizuvSchedulerController.h"

namespace {

// Expected times and week days derive from this moment. Days count from 0 for Sunday, so this
// Wednesday is day 3, the value found in the expected day lists.
const QDateTime kNow(QDate(2026, 12, 9), QTime(10, 0, 0));  // a Wednesday

// The signed-in account: "ann", with the transfer login "ann_t". Jobs made by the sheet must carry
// both names.
class Names : public platform::ApplicationDelegate {
 public:
  QString currentTransferLogin() const override { return "ann_t"; }
  QString currentVudizuvUserName() const override { return "ann"; }
};

// Supplies the sheet with fixed server names and a backup set, which are looked for in the stored
// jobs. It also counts the calls that show the next schedule and lets a test step in halfway
// through a save.
class Host : public SchedulerHost {
 public:
  QString currentQuotaServer() const override { return "quota.ann"; }
  QString currentDerivudUserAtServerForScheduler() const override { return "ann_t@server::derivud"; }
  QString currentDerivudServer() const override { return "server"; }
  QString currentDerivudProcessReferenceFile() override { return "/backup/set"; }
  void displayNextSchedule() override { ++nextScheduleShown; }
  QString currentDerivudUserPassword() const override { return {}; }
  QString currentDerivudUserAtServer() const override { return {}; }
  QString currentUseSSLState() const override { return "NO"; }
  bool desktopNotificationPreference() const override { return false; }
  bool startMissedScheduleBackupPreference() const override { return false; }
  void createFolderForMultiplePCBackup(const QString&, const QString&) override {}
  QString multiplePCFolderName() const override { return {}; }
  void saveBackupSet() override {
    if (whileSaving) whileSaving();
  }
  int nextScheduleShown = 0;
  // Runs as the sheet saves, between its check of the edited job and its write.
  std::function<void()> whileSaving;
};

// Answers every alert with `answer` and keeps what was asked.
struct Alerts {
  Alerts() {
    platform::setAlertResponder([this](const platform::AlertRequest& r) {
      texts << r.text;
      // Read when the alert comes up, so a test can change the answer between two alerts.
      return answer;
    });
  }
  ~Alerts() { platform::setAlertResponder({}); }
  int answer = platform::kAlertFirstButtonReturn;
  QStringList texts;
};

// Common ground of the sheet tests: a state folder, the account, a host and a controller whose
// window is open. The helpers act on the controller as a user would, while `stored` goes past it
// to the file.
class ScheduleEditSheetTest : public ::testing::Test {
 public:
  ScheduleEditSheetTest() {
    platform::setApplicationDelegate(&names);
    platform::Clock::setFixed(kNow);
    // The standard defaults outlive a test's state folder within one test program.
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // The desktop notification key really ends in a space; without it the entry would not be
    // removed.
    for (const QString& key : QStringList{"ann", "DesktopNotificationKey ", "StartMissedScheduleBackupKey"})
      defaults.remove(key);
    // Shown last, so that the window opens with the account, the fixed time and the cleared
    // defaults already in effect.
    controller.showSchedulerMainWindow();
  }
  // Runs before the members are destroyed, so the delegate pointer is taken back while `names`
  // still exists.
  ~ScheduleEditSheetTest() override {
    platform::Clock::reset();
    platform::setApplicationDelegate(nullptr);
  }

  // Makes a job on the day of kNow at a full hour. For "ann" the transfer login becomes "ann_t".
  // No week days are set, so the days the sheet shows for such a job are worked out by the sheet.
  static VudizuvScheduleItem job(const QString& user, int hour, int frequency,
                                 int status = VudizuvScheduleItem::Scheduled) {
    VudizuvScheduleItem item;
    item.setUsername(user + "_t");
    item.setVudizuvUserName(user);
    item.setScheduleTime(QDateTime(kNow.date(), QTime(hour, 0)));
    item.setFrequency(frequency);
    item.setStatus(status);
    item.setDestination("MyVudizuv");
    return item;
  }
  QString archive() const { return VudizuvScheduleItem::pathForApplicationFile(); }
  // The archive read as a plain file, as any other program reads it.
  QList<VudizuvScheduleItem> stored() const {
    // An archive that cannot be read counts as an empty list, so tests check the size before they
    // index into it.
    return initWithContentsOfArchivedFile(archive(), kSchedulesKey).value_or(QList<VudizuvScheduleItem>{});
  }
  void seed(const QList<VudizuvScheduleItem>& jobs) {
    // An assertion in a helper leaves only the helper, not the test that called it.
    ASSERT_TRUE(writeToArchivedFile(jobs, archive(), kSchedulesKey));
    // The controller has to read the new file, or its table would still show the earlier jobs and
    // `edit` would select the wrong row.
    controller.reloadSchedules();
  }
  // Changes the archive from another process and waits for its end, so the change is on disk when
  // the test goes on. A timeout or a non-zero exit code fails the test.
  void tool(const QStringList& arguments) {
    QProcess p;
    p.start(VZ_BIN_DIR "/ScheduleArchiveTool", arguments);
    ASSERT_TRUE(p.waitForFinished(vztest::kRunBoundMs));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  }
  // `row` counts rows of the table, which lists the account's own jobs earliest first; it need not
  // be the job's index in the archive.
  void edit(int row) {
    controller.schedulerSummaryTV()->selectRow(row);
    controller.editSchedule();
  }
  ScheduleEditSheet& sheet() { return *controller.editSheet(); }
  // Tests for the pointer first, because `sheet` dereferences it without a check.
  bool sheetOpen() { return controller.editSheet() && sheet().isVisible(); }
  // Clicks a check box or radio button on its indicator (a click beside its text is no hit).
  static void clickBox(QAbstractButton* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  }
  void clickRow(int row) { clickBox(sheet().row(row)); }
  void clickDay(int day) { QTest::mouseClick(sheet().dayControlClassInstance()->item(day), Qt::LeftButton); }
  // Opens the day pop-up and clicks the entry of `day`.
  void chooseDayOfMonth(int day) {
    // The entry is found by its data, not by its position, and taken with the Return key. Both
    // waits are needed: the list must be visible before it gets the key, and closed before the
    // test clicks elsewhere.
    QComboBox* popup = sheet().dayPopupButton();
    popup->showPopup();
    QAbstractItemView* view = popup->view();
    ASSERT_TRUE(vztest::waitUntil([&] { return view->isVisible(); }));
    const QModelIndex index = popup->model()->index(popup->findData(day), 0);
    view->setCurrentIndex(index);
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(vztest::waitUntil([&] { return !view->isVisible(); }));
  }
  void save() { QTest::mouseClick(sheet().saveButton(), Qt::LeftButton); }
  // A null value stands for a missing state file and removes it.
  void setState(const char* value) {
    if (value)
      vztest::writeText(SchedulerState::path(), value);
    else
      QFile::remove(SchedulerState::path());
  }

  // The order matters: the folder exists before the controller, and `host`, whose address the
  // controller is given, is built before it and destroyed after it.
  vztest::ScopedStateRoot root;
  Names names;
  Host host;
  VudizuvSchedulerController controller{&host};
};

}  // namespace

TEST_F(ScheduleEditSheetTest, NewAndEditedJobsSaveEachFrequency) {
  // `choose` makes the clicks on the open sheet. `title` is what row 0 must read afterwards, and
  // the rest is what the stored job must hold.
  struct Case {
    const char* name;
    std::function<void(ScheduleEditSheetTest&)> choose;
    QString title;
    int frequency;
    QList<int> days;
    QDateTime runTime;
  };
  const QTime at = QTime(10, 0, 45);  // a new job's picker time: now + 45 s
  // The edited job: a daily job at the same time.
  VudizuvScheduleItem daily = job("ann", 10, VudizuvScheduleItem::Daily);
  // Gives the edited job the picker time of a new one, so that both passes can share the same
  // expected values.
  daily.setScheduleTime(kNow.addSecs(45));
  const Case cases[] = {
      {"six days",
       [](ScheduleEditSheetTest& t) {
         t.clickRow(0);  // off: the picker is cleared
         // Days 1 to 6 leave Sunday out, so the job keeps a list of chosen days.
         for (int day = 1; day < 7; ++day) t.clickDay(day);
       },
       "Week-Day(s)",
       VudizuvScheduleItem::ChosenDays,
       {1, 2, 3, 4, 5, 6},
       QDateTime(kNow.date(), at)},
      {"seven days",
       [](ScheduleEditSheetTest& t) {
         t.clickRow(0);
         // With all seven days the sheet turns the choice into a daily job, stored with an empty
         // day list.
         for (int day = 0; day < 7; ++day) t.clickDay(day);
       },
       "Daily Schedule",
       VudizuvScheduleItem::Daily,
       {},
       QDateTime(kNow.date(), at)},
      {"hourly",
       [](ScheduleEditSheetTest& t) { t.clickRow(1); },
       "Daily Schedule",
       VudizuvScheduleItem::Hourly,
       {3},
       QDateTime(kNow.date(), at)},
      {"monthly",
       [](ScheduleEditSheetTest& t) {
         t.clickRow(3);
         EXPECT_TRUE(t.sheet().dayPopupButton()->isEnabled());
         // The 20th is still ahead of the 9th, so the run falls in the same month. The day list
         // stays {3}, although 20 December 2026 is a Sunday.
         t.chooseDayOfMonth(20);
       },
       "Daily Schedule",
       VudizuvScheduleItem::Monthly,
       {3},
       QDateTime(QDate(2026, 12, 20), at)},
      {"once",
       [](ScheduleEditSheetTest& t) {
         t.clickRow(2);
         // A once job runs at the current time, so its time cannot be edited and the stored value
         // is kNow without the 45 seconds.
         EXPECT_FALSE(t.sheet().scheduleTimeField()->isEnabled());
       },
       "Daily Schedule",
       VudizuvScheduleItem::Once,
       {3},
       kNow},
  };
  for (const bool editing : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (editing ? ", edited" : ", new"));
      // Each case starts without an archive, so the single job found afterwards is the one just
      // saved.
      QFile::remove(archive());
      if (editing) {
        seed({daily});
        edit(0);
      } else {
        controller.newSchedule();
      }
      ASSERT_TRUE(sheetOpen());
      EXPECT_TRUE(controller.isAnySheetOpened());
      // The periodic refresh rests while a sheet is open; the cancel test checks that it starts
      // again.
      EXPECT_FALSE(controller.isRefreshTimerActive());
      c.choose(*this);
      EXPECT_EQ(sheet().row(0)->text(), c.title);
      save();
      EXPECT_FALSE(sheetOpen());
      EXPECT_FALSE(controller.isAnySheetOpened());
      const QList<VudizuvScheduleItem> jobs = stored();
      ASSERT_EQ(jobs.size(), 1);
      EXPECT_EQ(jobs[0].frequency(), c.frequency);
      EXPECT_EQ(jobs[0].selectedDaysForSchedule(), c.days);
      EXPECT_EQ(jobs[0].scheduleTime(), c.runTime);
      EXPECT_EQ(jobs[0].vudizuvUserName(), "ann");
      EXPECT_EQ(jobs[0].username(), "ann_t");
      EXPECT_EQ(jobs[0].quotaServername(), "quota.ann");
      EXPECT_EQ(jobs[0].destination(), "MyVudizuv");
    }
  }
  // Five cases in two passes make ten saves, and each must show the next schedule once. The
  // counter is not reset in between.
  EXPECT_EQ(host.nextScheduleShown, 10);
}

TEST_F(ScheduleEditSheetTest, EditingReplacesTheRightJobAfterAnotherProcessChangedTheArchive) {
  seed({job("ann", 9, VudizuvScheduleItem::Daily), job("ann", 20, VudizuvScheduleItem::Weekdays),
        job("bob", 8, VudizuvScheduleItem::Daily)});
  // Row 1 is the 20:00 job. Bob's 08:00 job is earlier than both but takes no row, as it belongs
  // to another account.
  edit(1);  // the weekdays job: row 0 "Week-Day(s)" with its run time's week day
  ASSERT_TRUE(sheetOpen());
  EXPECT_TRUE(sheet().row(0)->isChecked());
  EXPECT_EQ(sheet().row(0)->text(), "Week-Day(s)");
  EXPECT_EQ(sheet().dayControlClassInstance()->selectedDays(), QList<int>{3});
  EXPECT_FALSE(sheet().dayPopupButton()->isEnabled());

  // The daemon's stand-in rewrites the archive with a job of its own in front.
  tool({"add", archive(), "1", "other"});
  clickDay(5);  // Wednesday and Friday
  save();
  const QList<VudizuvScheduleItem> jobs = stored();
  // Three seeded jobs and the added one: the save replaced a job and dropped none.
  ASSERT_EQ(jobs.size(), 4);
  EXPECT_EQ(jobs[0].frequency(), VudizuvScheduleItem::Daily);
  EXPECT_EQ(jobs[1].frequency(), VudizuvScheduleItem::ChosenDays);
  EXPECT_EQ(jobs[1].selectedDaysForSchedule(), (QList<int>{3, 5}));
  EXPECT_EQ(jobs[1].scheduleTime(), QDateTime(kNow.date(), QTime(20, 0)));
  EXPECT_EQ(jobs[2].vudizuvUserName(), "bob");
}

TEST_F(ScheduleEditSheetTest, SavingAOnceJobAsksTheDaemonOnlyOverAnIdleState) {
  // The cast gives all three values the type const char*, which the braced list needs to deduce
  // its element type. State "0" must become "2", a missing file must stay missing and "1" must
  // stay as it is.
  for (const char* before : {"0", static_cast<const char*>(nullptr), "1"}) {
    SCOPED_TRACE(before ? before : "missing");
    QFile::remove(archive());
    setState(before);
    controller.newSchedule();
    clickRow(2);
    save();
    ASSERT_EQ(stored().size(), 1);
    const std::optional<QString> after = SchedulerState::read();
    // Checked for presence first, because reading the value of an empty optional is undefined.
    if (!before)
      EXPECT_FALSE(after.has_value());
    else
      EXPECT_EQ(*after, QString(before) == "0" ? "2" : before);
  }
}

TEST_F(ScheduleEditSheetTest, NoRowOnDeletesTheEditedJobButNotARunningOne) {
  seed({job("ann", 9, VudizuvScheduleItem::Hourly), job("ann", 20, VudizuvScheduleItem::Daily)});
  edit(1);
  clickRow(0);  // the only row on, now off
  // With -1 no row is on. The sheet disables the time and address fields then, and saving means
  // deleting the job.
  EXPECT_EQ(sheet().checkedRow(), -1);
  EXPECT_FALSE(sheet().scheduleTimeField()->isEnabled());
  EXPECT_FALSE(sheet().emailIDField()->isEnabled());
  save();
  EXPECT_FALSE(sheetOpen());
  ASSERT_EQ(stored().size(), 1);
  EXPECT_EQ(stored()[0].frequency(), VudizuvScheduleItem::Hourly);

  // The daemon starts the job while the sheet is open: it is kept.
  edit(0);
  clickRow(1);
  // Sets the status of the "ann_t" job to 1, which is read back as InProgress. The sheet opened
  // while the job was only scheduled, so the save has to look at the status in the file.
  tool({"status", archive(), "ann_t", "1"});
  save();
  ASSERT_EQ(stored().size(), 1);
  EXPECT_EQ(stored()[0].status(), VudizuvScheduleItem::InProgress);
}

TEST_F(ScheduleEditSheetTest, EmailAddressesAreRequiredAndChecked) {
  Alerts alerts;
  seed({job("ann", 20, VudizuvScheduleItem::Daily)});
  edit(0);
  clickBox(sheet().enableEmailIDNotificationForScheduleJobPreferenceButton());
  // Switching the notification on selects "always" by itself; picking "on failure" below must
  // release it, as the two exclude each other.
  EXPECT_TRUE(sheet().mNotifyAlwaysButton()->isChecked());
  EXPECT_TRUE(sheet().mNotifyOnFailureButton()->isEnabled());
  clickBox(sheet().mNotifyOnFailureButton());
  EXPECT_FALSE(sheet().mNotifyAlwaysButton()->isChecked());
  clickBox(sheet().desktopNotificationButton());

  // No address: refused, the sheet stays open, the account's preferences are stored anyway.
  save();
  EXPECT_EQ(alerts.texts, QStringList{"Enter an email address to receive the email notification"});
  EXPECT_TRUE(sheetOpen());
  // The preferences checked next belong to the account and are stored even though the job is not.
  EXPECT_FALSE(stored()[0].sendEmailNotification());
  platform::UserDefaults& defaults = platform::UserDefaults::standard();
  EXPECT_TRUE(defaults.boolValue("DesktopNotificationKey "));
  EXPECT_TRUE(defaults.contains("StartMissedScheduleBackupKey"));
  // The cut-off setting sits in a map filed under the account's name, unlike the two preferences
  // above, which have keys of their own.
  EXPECT_TRUE(defaults.value("ann").toMap().contains("EnableCutoffTimeKey"));

  // The first address is valid and the second has no dot in its domain, so every address in the
  // list is checked, not just the first.
  QTest::keyClicks(sheet().emailIDField(), "a@b.com,c@dcom");
  save();
  EXPECT_EQ(alerts.texts.last(), "Provide a valid email address");
  EXPECT_TRUE(sheetOpen());

  sheet().emailIDField()->clear();
  QTest::keyClicks(sheet().emailIDField(), "a@b.com, c@d.com");
  save();
  // Still the two earlier alerts: a space after the comma is accepted, and the text is stored as
  // typed.
  EXPECT_EQ(alerts.texts.size(), 2);
  EXPECT_FALSE(sheetOpen());
  const VudizuvScheduleItem saved = stored()[0];
  EXPECT_EQ(saved.emailids(), "a@b.com, c@d.com");
  EXPECT_TRUE(saved.sendEmailNotification());
  EXPECT_TRUE(saved.notifyOnFailure());
  EXPECT_TRUE(saved.displayDesktopNotification());
}

TEST_F(ScheduleEditSheetTest, OnceJobsMergeAndAOnceJobTurnedDailyReplacesTheRecurringJobs) {
  seed({job("ann", 15, VudizuvScheduleItem::Once), job("bob", 8, VudizuvScheduleItem::Hourly)});
  controller.newSchedule();
  clickRow(2);  // once, now (10:00): earlier than the stored 15:00
  save();
  QList<VudizuvScheduleItem> jobs = stored();
  // The new once job is merged with the stored one. A single once job remains for the account, it
  // keeps the later time of 15:00, and it now stands after bob's job.
  ASSERT_EQ(jobs.size(), 2);
  EXPECT_EQ(jobs[0].vudizuvUserName(), "bob");
  EXPECT_EQ(jobs[1].scheduleTime(), QDateTime(kNow.date(), QTime(15, 0)));

  seed({job("ann", 15, VudizuvScheduleItem::Once), job("ann", 9, VudizuvScheduleItem::Hourly),
        job("ann", 11, VudizuvScheduleItem::Monthly), job("bob", 8, VudizuvScheduleItem::Hourly)});
  edit(2);  // the list is earliest first: 09, 11, 15
  ASSERT_TRUE(sheet().shouldEditOnceJob());
  EXPECT_EQ(sheet().checkedRow(), 2);
  EXPECT_FALSE(sheet().scheduleTimeField()->isEnabled());
  // All seven days turn the once job into a daily one, so saving affects the account's other jobs
  // too.
  for (int day = 0; day < 7; ++day) clickDay(day);
  EXPECT_EQ(sheet().row(0)->text(), "Daily Schedule");
  save();
  jobs = stored();
  // Of four jobs two are left: the new daily job takes the place of the account's once, hourly and
  // monthly jobs, and the other account's job is untouched.
  ASSERT_EQ(jobs.size(), 2);
  EXPECT_EQ(jobs[0].vudizuvUserName(), "ann");
  EXPECT_EQ(jobs[0].frequency(), VudizuvScheduleItem::Daily);
  EXPECT_EQ(jobs[1].vudizuvUserName(), "bob");
}

// Another program deletes the once job while it is saved as a daily one: the edit is abandoned
// and the account keeps its recurring jobs.
TEST_F(ScheduleEditSheetTest, AOnceJobDeletedWhileTurnedDailyLeavesTheRecurringJobs) {
  Alerts alerts;
  seed({job("ann", 15, VudizuvScheduleItem::Once), job("ann", 9, VudizuvScheduleItem::Hourly),
        job("ann", 11, VudizuvScheduleItem::Monthly), job("bob", 8, VudizuvScheduleItem::Hourly)});
  edit(2);
  ASSERT_TRUE(sheet().shouldEditOnceJob());
  for (int day = 0; day < 7; ++day) clickDay(day);
  // The deletion happens inside the save, after the sheet has checked the edited job and before it
  // writes. Done before the save, it would miss that gap.
  host.whileSaving = [&] { tool({"delete", archive(), "ann_t", QString::number(VudizuvScheduleItem::Once)}); };
  save();
  host.whileSaving = {};
  EXPECT_FALSE(sheetOpen());
  EXPECT_EQ(alerts.texts.size(), 1);
  const QList<VudizuvScheduleItem> jobs = stored();
  // Only the job deleted by the tool is gone. Had the save gone on, the hourly and monthly jobs
  // would have been replaced as in the test before.
  ASSERT_EQ(jobs.size(), 3);
  EXPECT_EQ(jobs[0].frequency(), VudizuvScheduleItem::Hourly);
  EXPECT_EQ(jobs[1].frequency(), VudizuvScheduleItem::Monthly);
  EXPECT_EQ(jobs[2].vudizuvUserName(), "bob");
}

TEST_F(ScheduleEditSheetTest, EditRefusalsAndCancel) {
  Alerts alerts;
  seed({job("ann", 9, VudizuvScheduleItem::Daily, VudizuvScheduleItem::InProgress),
        job("ann", 20, VudizuvScheduleItem::Hourly)});
  // Without a selection the first refusal is raised; selecting the running job then raises the
  // second, and neither opens the sheet.
  controller.schedulerSummaryTV()->clearSelection();
  controller.editSchedule();
  edit(0);
  EXPECT_EQ(alerts.texts, (QStringList{"Select the scheduled job that you wish to edit.",
                                       "You cannot edit a scheduled job which is currently in progress."}));
  EXPECT_FALSE(sheetOpen());

  // Taken before the sheet opens, to show that a changed but cancelled sheet leaves the archive
  // equal to this list.
  const QList<VudizuvScheduleItem> before = stored();
  edit(1);
  ASSERT_TRUE(sheetOpen());
  EXPECT_EQ(sheet().checkedRow(), 1);
  clickRow(3);
  QTest::mouseClick(sheet().cancelButton(), Qt::LeftButton);
  EXPECT_FALSE(sheetOpen());
  EXPECT_FALSE(controller.isAnySheetOpened());
  EXPECT_TRUE(controller.isRefreshTimerActive());
  EXPECT_EQ(stored(), before);
}

TEST_F(ScheduleEditSheetTest, CutoffWarningAnsweredNoLeavesTheCutoffOff) {
  Alerts alerts;
  seed({job("ann", 20, VudizuvScheduleItem::Daily)});
  edit(0);
  QCheckBox* box = sheet().enableCutoffForScheduleJobPreferenceButton();
  // The warning quotes the time that is set when the box is ticked, so the time comes first.
  sheet().cutoffTime()->setDateTime(QDateTime(kNow.date(), QTime(23, 15, 0)));
  clickBox(box);  // "No" is the first button
  ASSERT_EQ(alerts.texts.size(), 1);
  EXPECT_TRUE(alerts.texts[0].startsWith("You have set '11:15:00 PM' as the cut-off time"));
  EXPECT_FALSE(box->isChecked());
  EXPECT_FALSE(sheet().cutoffTime()->isEnabled());
  // Answering "No" also puts the time back to the current one, which is why 23:15 is set again
  // before the second attempt.
  EXPECT_EQ(sheet().cutoffTime()->dateTime(), kNow);

  alerts.answer = platform::kAlertSecondButtonReturn;  // "Yes"
  sheet().cutoffTime()->setDateTime(QDateTime(kNow.date(), QTime(23, 15, 0)));
  clickBox(box);
  EXPECT_TRUE(box->isChecked());
  EXPECT_TRUE(sheet().cutoffTime()->isEnabled());
  save();
  // Only the accepted cut-off is saved, in the map stored under the account's name.
  const QVariantMap account = platform::UserDefaults::standard().value("ann").toMap();
  EXPECT_TRUE(account.value("EnableCutoffTimeKey").toBool());
  EXPECT_EQ(account.value("CutoffTimeKey").toDateTime(), QDateTime(kNow.date(), QTime(23, 15, 0)));
}

TEST_F(ScheduleEditSheetTest, ScheduleBackupFromTheMainWindow) {
  Alerts alerts;
  QWidget mainWindow;
  mainWindow.resize(400, 300);
  ASSERT_TRUE(vztest::showActive(&mainWindow));

  // No job: a new daily job on the default job's time, on the main window.
  controller.scheduleBackup(&mainWindow);
  ASSERT_TRUE(sheetOpen());
  EXPECT_EQ(sheet().parentWidget(), &mainWindow);
  EXPECT_EQ(sheet().checkedRow(), 0);
  EXPECT_EQ(sheet().row(0)->text(), "Daily Schedule");
  EXPECT_EQ(sheet().dayControlClassInstance()->dayState(), DayControl::kAllDays);
  EXPECT_FALSE(sheet().dayPopupButton()->isEnabled());
  save();
  // The expected time is computed with the same fixed moment, and only its time of day is compared
  // with the stored job.
  const QDateTime defaultTime =
      scheduletimes::defaultJobRunTime(scheduletimes::recommendedCalendarDateForSchedule(kNow), kNow);
  ASSERT_EQ(stored().size(), 1);
  EXPECT_EQ(stored()[0].frequency(), VudizuvScheduleItem::Daily);
  EXPECT_EQ(stored()[0].scheduleTime().time(), defaultTime.time());
  EXPECT_EQ(stored()[0].userAtServer(), "ann_t@server::derivud");
  EXPECT_EQ(stored()[0].serverName(), "server");

  // A once job due within five minutes is passed over for the recurring job after it.
  VudizuvScheduleItem soon = job("ann", 10, VudizuvScheduleItem::Once);
  // 120 seconds is inside the five-minute limit, so this job is skipped although it is the
  // earliest.
  soon.setScheduleTime(kNow.addSecs(120));
  VudizuvScheduleItem chosenDays = job("ann", 21, VudizuvScheduleItem::ChosenDays);
  seed({soon, chosenDays});
  controller.scheduleBackup(&mainWindow);
  EXPECT_EQ(sheet().content().frequency(), VudizuvScheduleItem::ChosenDays);
  EXPECT_EQ(sheet().content().processReferenceFile(), "/backup/set");
  // The job was made without a day list, and the sheet shows Monday to Friday for it.
  EXPECT_EQ(sheet().dayControlClassInstance()->selectedDays(), (QList<int>{1, 2, 3, 4, 5}));
  controller.newSchedule();  // the open sheet keeps its job
  EXPECT_EQ(sheet().content().frequency(), VudizuvScheduleItem::ChosenDays);
  QTest::mouseClick(sheet().cancelButton(), Qt::LeftButton);

  // Only once jobs within five minutes: the last one.
  VudizuvScheduleItem later = soon;
  // 240 seconds is still inside the limit, so both jobs would be passed over and the later one is
  // taken instead of none.
  later.setScheduleTime(kNow.addSecs(240));
  seed({soon, later});
  controller.scheduleBackup(&mainWindow);
  EXPECT_EQ(sheet().content().scheduleTime(), kNow.addSecs(240));
  QTest::mouseClick(sheet().cancelButton(), Qt::LeftButton);

  // A running job of the account: refused.
  seed({job("ann", 9, VudizuvScheduleItem::Daily, VudizuvScheduleItem::InProgress)});
  controller.scheduleBackup(&mainWindow);
  // The list covers the whole test, so it also shows that the earlier steps raised no alert.
  EXPECT_EQ(alerts.texts,
            QStringList{"You already have a scheduled job which is in progress. Please try after it completes."});
  EXPECT_FALSE(sheetOpen());
}

TEST_F(ScheduleEditSheetTest, AnotherPopupLeavesTheEditedJobsFrequencyAlone) {
  seed({job("ann", 20, VudizuvScheduleItem::Hourly)});
  edit(0);
  QComboBox other;
  other.addItems({"Daily", "Weekly"});
  // This combo box does not belong to the sheet. Opening and closing its list must not be taken
  // for a choice in the sheet's own day pop-up.
  other.show();
  other.showPopup();
  other.hidePopup();
  // Row 1, hourly, must still be the one that is on, since the save writes the frequency of that
  // row.
  EXPECT_EQ(sheet().checkedRow(), 1);
  save();
  EXPECT_EQ(stored()[0].frequency(), VudizuvScheduleItem::Hourly);
}

// The window's own New item adds a job of the signed-in account, beside the jobs it has.
TEST_F(ScheduleEditSheetTest, TheToolbarsNewItemAddsAJobOfTheAccount) {
  seed({job("ann", 20, VudizuvScheduleItem::Daily)});
  QAction* add = nullptr;
  // The item is looked up by its object name, so its visible text can be checked separately.
  for (QAction* action : controller.toolbar()->actions())
    if (action->objectName() == "NewItem") add = action;
  ASSERT_TRUE(add);
  EXPECT_EQ(add->text(), "New");
  EXPECT_TRUE(add->isEnabled());
  add->trigger();
  ASSERT_TRUE(sheetOpen());
  EXPECT_TRUE(controller.isAnySheetOpened());
  clickRow(1);  // hourly
  save();
  EXPECT_FALSE(sheetOpen());
  const QList<VudizuvScheduleItem> jobs = stored();
  // The daily job stays and the new hourly one follows it; the account names and the backup set
  // come from the delegate and the host.
  ASSERT_EQ(jobs.size(), 2);
  EXPECT_EQ(jobs[1].frequency(), VudizuvScheduleItem::Hourly);
  EXPECT_EQ(jobs[1].username(), "ann_t");
  EXPECT_EQ(jobs[1].vudizuvUserName(), "ann");
  EXPECT_EQ(jobs[1].processReferenceFile(), "/backup/set");
  EXPECT_EQ(controller.schedulerSummaryTV()->rowCount(), 2);
}

// The schedules window and its sheet show their texts whole: each column but the destination is
// as wide as its cells (a run time is a whole date and time), and each day of the picker as wide
// as its name.
TEST_F(ScheduleEditSheetTest, RunTimesAndDayNamesAreShownWhole) {
  seed({job("ann", 20, VudizuvScheduleItem::Daily),
        job("ann", 21, VudizuvScheduleItem::ChosenDays, VudizuvScheduleItem::InProgress)});
  QTableWidget* table = controller.schedulerSummaryTV();
  ASSERT_TRUE(table->isVisible());
  // A cell's text stands inside a margin on either side.
  const int margins = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
  // Covers columns 0 to 3. The needed width is that of the widest cell text plus the margins on
  // both sides.
  for (int column = 0; column < 4; ++column) {
    int widest = 0;
    for (int row = 0; row < table->rowCount(); ++row)
      widest = std::max(widest, table->fontMetrics().horizontalAdvance(table->item(row, column)->text()) + margins);
    // Waits because column widths may settle only after pending layout events have been handled.
    EXPECT_TRUE(vztest::waitUntil([&] { return table->columnWidth(column) >= widest; }))
        << table->horizontalHeaderItem(column)->text().toStdString() << ": " << table->columnWidth(column) << " < "
        << widest;
  }

  edit(0);
  ASSERT_TRUE(sheetOpen());
  DayControl* days = sheet().dayControlClassInstance();
  for (int day = 0; day < 7; ++day) {
    DayControlItem* item = days->item(day);
    // Measured with the item's own label font, since another font would give a different width.
    const int name = QFontMetrics(item->labelFont()).horizontalAdvance(DayControlItem::dayNames()[day]);
    EXPECT_TRUE(vztest::waitUntil([&] { return item->width() >= name; }))
        << DayControlItem::dayNames()[day].toStdString() << ": " << item->width() << " < " << name;
  }
}

TEST(DayControlTiles, EveryNameIsDrawnWholeAndReadableOnBothTiles) {
  DayControl days;
  // Takes the preferred width with a height of 30, where a name is most likely to be cut at the
  // top or bottom.
  days.resize(days.sizeHint().width(), 30);  // the lowest the control is laid out
  days.show();
  for (bool chosen : {true, false}) {
    DayControlItem* item = days.item(3);  // "Wednesday", the widest name
    item->setDayState(chosen);
    const QImage tile = item->grab().toImage();
    // The name's pixels: white on the chosen tile, dark grey on the other.
    auto isText = [&](QRgb p) { return chosen ? qRed(p) > 235 && qGreen(p) > 235 && qBlue(p) > 235 : qGray(p) < 110; };
    // The start values mean "nothing found": the first matching pixel lowers `top` and raises
    // `bottom`, and `bottom` stays -1 if no pixel passes the colour test.
    int top = tile.height(), bottom = -1;
    // Four pixel columns are left out at either side, so that the tile's edges are not taken for
    // text.
    for (int y = 0; y < tile.height(); ++y)
      for (int x = 4; x < tile.width() - 4; ++x)
        if (isText(tile.pixel(x, y))) {
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    SCOPED_TRACE(chosen ? "chosen" : "not chosen");
    ASSERT_GE(bottom, 0) << "no name drawn in a colour that stands out";
    // Rows 0 and 1 must be free of text, and so must the last two: in an image 30 rows high the
    // lowest text row is 27 at most.
    EXPECT_GT(top, 1);
    EXPECT_LT(bottom, tile.height() - 2);  // not cut at the tile's lower edge
  }
}
