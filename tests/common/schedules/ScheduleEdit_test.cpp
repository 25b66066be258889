/*
 * Covers the changes the schedule sheet makes to jobs: first the rules that turn a chosen row into
 * frequency, days and run time, then the edits that merge, delete or replace jobs in a stored
 * archive. The row tests work on a single item in memory against a fixed time. The archive tests
 * seed a file, call one operation and read the file again, so they judge what was stored and not
 * just the returned flag.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "common/schedules/ScheduleEdit.h"
#include "common/schedules/ScheduleJobList.h"

using scheduleedit::Row;

namespace {

const QDateTime kNow(QDate(2026, 12, 9), QTime(10, 0, 0));  // a Wednesday

// The two names differ on purpose: the archive operations are given the plain sign-in name, so one
// that compared the suffixed username would find nothing. All jobs share one date, and the hour
// serves to tell them apart afterwards.
VudizuvScheduleItem job(const QString& user, int hour, int frequency, int status = VudizuvScheduleItem::Scheduled) {
  VudizuvScheduleItem item;
  item.setUsername(user + "_t");
  item.setVudizuvUserName(user);
  item.setScheduleTime(QDateTime(QDate(2026, 12, 9), QTime(hour, 0)));
  item.setFrequency(frequency);
  item.setStatus(status);
  item.setDestination("MyVudizuv");
  return item;
}

// path_ is built from root_, so root_ has to stay declared before it.
class ScheduleEditArchiveTest : public ::testing::Test {
 protected:
  // Replaces the whole list, so a test can seed again halfway and start from a known state.
  void seed(const QList<VudizuvScheduleItem>& jobs) { ASSERT_TRUE(writeToArchivedFile(jobs, path_, kSchedulesKey)); }
  QList<VudizuvScheduleItem> stored() const { return ScheduleJobList(path_).readAll(); }
  vztest::ScopedStateRoot root_;
  QString path_ = root_.path() + "/Schedules.plist";
};

}  // namespace

TEST(ScheduleEditRows, EachRowSetsFrequencyDaysAndRunTime) {
  const QTime at(18, 30);
  // startFrequency is what the job had before the row was applied; the fields after it are the
  // expected outcome.
  struct Case {
    Row row;
    int startFrequency;
    int frequency;
    QList<int> days;
    QDateTime runTime;
  } cases[] = {
      // Daily: today at the picker's time while it is ahead; the days are emptied.
      {Row::Daily, VudizuvScheduleItem::Hourly, VudizuvScheduleItem::Daily, {}, QDateTime(kNow.date(), at)},
      // Chosen days (Monday, Friday): the next chosen day is Friday.
      {Row::WeekDays,
       VudizuvScheduleItem::Daily,
       VudizuvScheduleItem::ChosenDays,
       {1, 5},
       QDateTime(QDate(2026, 12, 11), at)},
      // Hourly keeps its frequency and takes the week day of now + 45 s.
      {Row::Hourly, VudizuvScheduleItem::Hourly, VudizuvScheduleItem::Hourly, {3}, QDateTime(kNow.date(), at)},
      // Once runs now.
      {Row::Once, VudizuvScheduleItem::Once, VudizuvScheduleItem::Once, {3}, kNow},
      // Monthly on the 20th of this month.
      {Row::Monthly, VudizuvScheduleItem::Daily, VudizuvScheduleItem::Monthly, {3}, QDateTime(QDate(2026, 12, 20), at)},
  };
  for (const Case& c : cases) {
    VudizuvScheduleItem item = job("ann", 9, c.startFrequency);
    // Starting with all seven days makes each expected list, even the empty one, a visible change.
    item.setSelectedDaysForSchedule({0, 1, 2, 3, 4, 5, 6});
    // Only the Once case gets the setting 2, and it expects the run time to be the given now of
    // 10:00, not the picker's 18:30.
    item.setScheduleTimeSettings(c.row == Row::Once ? 2 : 0);
    scheduleedit::SheetChoice choice;
    choice.row = c.row;
    choice.pickerTime = at;
    choice.pickerDate = QDateTime(kNow.date(), at);
    choice.dayOfMonth = 20;
    choice.chosenDays = QList<int>{1, 5};
    scheduleedit::applyRow(item, choice, kNow);
    SCOPED_TRACE(int(c.row));
    EXPECT_EQ(item.frequency(), c.frequency);
    EXPECT_EQ(item.selectedDaysForSchedule(), c.days);
    EXPECT_EQ(item.scheduleTime(), c.runTime);
  }
}

// With no days from the picker, the job's own list {4} decides. 8:00 has already passed on
// Wednesday the 9th at 10:00, but day 4 is Thursday, so the run falls on the 10th.
TEST(ScheduleEditRows, ChosenDaysWithoutPickerDaysKeepTheJobsDays) {
  VudizuvScheduleItem item = job("ann", 9, VudizuvScheduleItem::ChosenDays);
  item.setSelectedDaysForSchedule({4});
  scheduleedit::SheetChoice choice;
  choice.row = Row::WeekDays;
  choice.pickerTime = QTime(8, 0);
  scheduleedit::applyRow(item, choice, kNow);
  EXPECT_EQ(item.selectedDaysForSchedule(), QList<int>{4});
  EXPECT_EQ(item.scheduleTime(), QDateTime(QDate(2026, 12, 10), QTime(8, 0)));  // Thursday
}

// One bad entry fails the whole text: a trailing comma leaves an empty address, and a domain
// without a dot is refused. A space after the comma is accepted.
TEST(ScheduleEditRows, EmailAddressesAreCheckedAsTyped) {
  EXPECT_TRUE(scheduleedit::validEmailAddresses("a@b.com"));
  EXPECT_TRUE(scheduleedit::validEmailAddresses("a@b.com, c@d.com"));
  EXPECT_FALSE(scheduleedit::validEmailAddresses("a@b.com,"));
  EXPECT_FALSE(scheduleedit::validEmailAddresses("ab.com"));
  EXPECT_FALSE(scheduleedit::validEmailAddresses("a@b.com,c@dcom"));
}

// Ann's Once jobs at 9 and 15 become one at 15, placed at the end of the list. Her Daily job and
// Bob's Once job stay, so four jobs become three.
TEST_F(ScheduleEditArchiveTest, OnceJobsOfAnAccountMergeAtTheLaterRunTime) {
  seed({job("ann", 9, VudizuvScheduleItem::Once), job("bob", 8, VudizuvScheduleItem::Once),
        job("ann", 7, VudizuvScheduleItem::Daily), job("ann", 15, VudizuvScheduleItem::Once)});
  ASSERT_TRUE(scheduleedit::checkExistenceOfOnceForSameUser(path_, "ann"));
  const QList<VudizuvScheduleItem> jobs = stored();
  ASSERT_EQ(jobs.size(), 3);
  EXPECT_EQ(jobs[0].vudizuvUserName(), "bob");
  EXPECT_EQ(jobs[1].frequency(), VudizuvScheduleItem::Daily);
  EXPECT_EQ(jobs[2].vudizuvUserName(), "ann");
  EXPECT_EQ(jobs[2].frequency(), VudizuvScheduleItem::Once);
  EXPECT_EQ(jobs[2].scheduleTime().time().hour(), 15);
}

// A running Once job blocks the merge altogether: even the waiting job at 9 keeps its place and
// time.
TEST_F(ScheduleEditArchiveTest, OnceJobsAreLeftAloneWhileOneRuns) {
  const QList<VudizuvScheduleItem> seeded = {
      job("ann", 9, VudizuvScheduleItem::Once),
      job("ann", 15, VudizuvScheduleItem::Once, VudizuvScheduleItem::InProgress)};
  seed(seeded);
  scheduleedit::checkExistenceOfOnceForSameUser(path_, "ann");
  EXPECT_EQ(stored(), seeded);
}

// Only the recurring jobs of the named account go. Ann's Once job at 10 and Bob's Hourly job
// remain in their old order.
TEST_F(ScheduleEditArchiveTest, RecurringJobsOfOneAccountAreRemoved) {
  seed({job("ann", 9, VudizuvScheduleItem::Daily), job("ann", 10, VudizuvScheduleItem::Once),
        job("bob", 8, VudizuvScheduleItem::Hourly), job("ann", 11, VudizuvScheduleItem::Monthly)});
  ASSERT_TRUE(scheduleedit::deleteExistingJobOnEditingOnce(path_, "ann"));
  const QList<VudizuvScheduleItem> jobs = stored();
  ASSERT_EQ(jobs.size(), 2);
  EXPECT_EQ(jobs[0].scheduleTime().time().hour(), 10);
  EXPECT_EQ(jobs[1].vudizuvUserName(), "bob");
}

TEST_F(ScheduleEditArchiveTest, TheEditedJobIsDeletedUnlessItRuns) {
  const VudizuvScheduleItem edited = job("ann", 9, VudizuvScheduleItem::Daily);
  seed({job("ann", 7, VudizuvScheduleItem::Daily), edited});
  EXPECT_TRUE(scheduleedit::deleteEditedJob(path_, edited));
  ASSERT_EQ(stored().size(), 1);
  EXPECT_EQ(stored()[0].scheduleTime().time().hour(), 7);

  // The daemon started it since the sheet opened: it stays.
  VudizuvScheduleItem running = edited;
  // The stored job now differs from the sheet's copy in its status alone, so the decision must
  // come from the archive's current state and not from the copy passed in.
  running.setStatus(VudizuvScheduleItem::InProgress);
  seed({running});
  EXPECT_FALSE(scheduleedit::deleteEditedJob(path_, edited));
  EXPECT_EQ(stored(), QList<VudizuvScheduleItem>{running});
}

// Account and status fit all three stored jobs, so stopping at the first such match would
// overwrite the wrong one. The job must be found by comparing it with the original, and the edit
// takes over its position.
TEST_F(ScheduleEditArchiveTest, AnEditReplacesTheJobItStandsFor) {
  const VudizuvScheduleItem original = job("ann", 20, VudizuvScheduleItem::Hourly);
  // Another program put jobs of the same account and status in front of it.
  seed({job("ann", 7, VudizuvScheduleItem::Daily), job("ann", 9, VudizuvScheduleItem::Hourly), original});
  VudizuvScheduleItem edited = original;
  edited.setFrequency(VudizuvScheduleItem::Monthly);
  ASSERT_TRUE(scheduleedit::replaceEditedJob(path_, edited, original));
  const QList<VudizuvScheduleItem> jobs = stored();
  EXPECT_EQ(jobs[0].frequency(), VudizuvScheduleItem::Daily);
  EXPECT_EQ(jobs[1].frequency(), VudizuvScheduleItem::Hourly);
  EXPECT_EQ(jobs[2], edited);

  // Deleted meanwhile: nothing is replaced.
  seed({job("ann", 7, VudizuvScheduleItem::Daily)});
  // A job that has vanished is not added again; otherwise saving an open sheet would bring back
  // what another program deleted.
  EXPECT_FALSE(scheduleedit::replaceEditedJob(path_, edited, original));
  EXPECT_EQ(stored().size(), 1);
}
