// The daemon's schedule rules on item lists: due, the rolls of the due check, the start-up
// upgrade and re-arming, the roll after a job and the nearest item, in local time.
#include "daemon/schedule/ScheduleRolls.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

using Item = VudizuvScheduleItem;
using namespace schedulerolls;

// QDateTime reads these numbers as local time, so each expected value below depends on the
// process's time zone. Seconds default to 0, because only a few rows test an edge finer than a
// minute.
QDateTime at(int y, int m, int d, int h, int min, int s = 0) { return QDateTime(QDate(y, m, d), QTime(h, min, s)); }

// The login name and the shown name differ on purpose ("u1" and "u1@shown"), so a rule that
// matches the wrong one of the two finds nothing and its test fails. By default the item is
// waiting, belongs to "u1" and has no chosen days.
Item item(const QDateTime& time, int frequency, int status = Item::Scheduled, const QString& user = "u1",
          const QList<int>& days = {}) {
  Item i;
  i.setScheduleTime(time);
  i.setFrequency(frequency);
  i.setStatus(status);
  i.setUsername(user);
  i.setVudizuvUserName(user + "@shown");
  i.setSelectedDaysForSchedule(days);
  return i;
}

// 2026-12-14 is a Monday.
const QDateTime kMonday0900 = at(2026, 12, 14, 9, 0);

// An item is due from its exact time until just before sixteen full minutes have gone by: 15:59
// late still starts, 16:00 late does not. Permission to start a missed backup lifts only that late
// limit. It never starts an item early, not even by 59 seconds, nor one already in progress.
TEST(ScheduleRolls, DueWindowStatusAndMissedStart) {
  const QDateTime now = at(2026, 12, 14, 10, 0);
  struct Case {
    const char* name;
    QDateTime time;
    int status;
    bool missed;
    bool due;
  } cases[] = {
      {"14 minutes late", now.addSecs(-14 * 60), Item::Scheduled, false, true},
      {"15 minutes 59 s late", now.addSecs(-15 * 60 - 59), Item::Scheduled, false, true},
      {"16 minutes late", now.addSecs(-16 * 60), Item::Scheduled, false, false},
      {"16 minutes late, may start missed", now.addSecs(-16 * 60), Item::Scheduled, true, true},
      {"at its time", now, Item::Scheduled, false, true},
      {"1 s ahead", now.addSecs(1), Item::Scheduled, false, false},
      {"30 s ahead", now.addSecs(30), Item::Scheduled, false, false},
      {"59 s ahead, may start missed", now.addSecs(59), Item::Scheduled, true, false},
      {"61 s ahead", now.addSecs(61), Item::Scheduled, false, false},
      {"ahead, may start missed", now.addSecs(3600), Item::Scheduled, true, false},
      {"in progress", now.addSecs(-60), Item::InProgress, true, false},
      {"canceled", now.addSecs(-60), Item::Canceled, false, false},
      {"completed", now.addSecs(-60), Item::Completed, false, false},
  };
  for (const Case& c : cases) {
    Item i = item(c.time, Item::Daily, c.status);
    // The helper has no parameter for this permission, so each row sets it on the finished item.
    i.setShouldStartMissedScheduleBackup(c.missed);
    EXPECT_EQ(isDue(i, now), c.due) << c.name;
  }
}

// The roll counts from the day the item is found, not from its stored day. A daily 09:00 item
// three days behind goes to tomorrow when found at 14:00 and to today when found at 08:00. An
// hourly item at minute 15 stays at 10:15 when found at 10:20, five minutes late and still able to
// start, but goes to 11:15 when found at 10:40.
TEST(ScheduleRolls, NotDueRollByFrequency) {
  struct Case {
    const char* name;
    Item item;
    QDateTime now;
    QDateTime expected;
    bool keptTime;  // the old time is kept for the roll after the job
  } cases[] = {
      {"daily missed 3 days, found 14:00", item(kMonday0900.addDays(-3), Item::Daily), at(2026, 12, 14, 14, 0),
       at(2026, 12, 15, 9, 0), false},
      {"daily missed 3 days, found 08:00", item(kMonday0900.addDays(-3), Item::Daily), at(2026, 12, 14, 8, 0),
       at(2026, 12, 14, 9, 0), true},
      {"weekly Monday found Wednesday 14:00", item(kMonday0900, Item::Weekdays), at(2026, 12, 16, 14, 0),
       at(2026, 12, 23, 9, 0), false},
      {"monthly found later that day", item(at(2026, 11, 14, 9, 0), Item::Monthly), at(2026, 12, 14, 14, 0),
       at(2027, 1, 14, 9, 0), false},
      {"hourly, minute still ahead", item(at(2026, 12, 14, 8, 40), Item::Hourly), at(2026, 12, 14, 10, 20),
       at(2026, 12, 14, 10, 40), false},
      {"hourly, this hour's time would start", item(at(2026, 12, 14, 8, 15), Item::Hourly), at(2026, 12, 14, 10, 20),
       at(2026, 12, 14, 10, 15), false},
      {"hourly, minute passed", item(at(2026, 12, 14, 8, 15), Item::Hourly), at(2026, 12, 14, 10, 40),
       at(2026, 12, 14, 11, 15), false},
      {"Monday and Thursday rolled on Tuesday", item(kMonday0900, Item::ChosenDays, Item::Scheduled, "u1", {1, 4}),
       at(2026, 12, 15, 10, 0), at(2026, 12, 17, 9, 0), false},
  };
  // The rows are taken by non-const reference because the roll rewrites the item in place.
  for (Case& c : cases) {
    // Each row needs fresh marks: a time kept by one row would otherwise show up as kept in the
    // next.
    RollMarks marks;
    // The old time has to be read before the roll, which overwrites it.
    const QDateTime old = c.item.scheduleTime();
    EXPECT_TRUE(rollNotDue(c.item, c.now, marks)) << c.name;
    EXPECT_EQ(c.item.scheduleTime(), c.expected) << c.name;
    EXPECT_EQ(marks.isScheduleTimePassed, c.keptTime) << c.name;
    // The kept time is compared only where the mark is raised; without the mark the test makes no
    // demand on its value.
    if (c.keptTime) {
      EXPECT_EQ(marks.oldScheduleTime, old) << c.name;
    }
  }
  RollMarks marks;
  Item once = item(kMonday0900, Item::Once);
  // A one-time item has no next period, so a day after its time the roll answers false.
  EXPECT_FALSE(rollNotDue(once, at(2026, 12, 15, 9, 0), marks));
}

// This follows one item through the whole chain: the roll of the due check, the due test at the
// same moment, then the roll after the job. Roll and due test must agree on the same limit. At
// 10:15:59 the item keeps today's 10:00 and starts; at 10:16 it goes to tomorrow and does not. A
// canceled item goes to tomorrow even one minute late, since its status would keep it from
// starting.
TEST(ScheduleRolls, AMissedItemKeepsTodaysTimeWithinTheDueWindowAndStarts) {
  // Last run Sunday 2026-12-13 10:00 (daily), or Monday 09:00 for the rows missed three days.
  const QDateTime sunday1000 = at(2026, 12, 13, 10, 0);
  // Days are numbered from Monday as 1, so Thursday is 4 and Friday, used further down, is 5.
  const QList<int> mondayThursday = {1, 4};
  struct Case {
    const char* name;
    Item item;
    QDateTime now;
    QDateTime rolled;
    bool due;            // the rolled item starts at `now`
    QDateTime afterJob;  // its next time once that run has ended half an hour later
  } cases[] = {
      {"daily, a day after its last time", item(sunday1000, Item::Daily), at(2026, 12, 14, 10, 0),
       at(2026, 12, 14, 10, 0), true, at(2026, 12, 15, 10, 0)},
      {"daily, 1 minute after today's time", item(sunday1000, Item::Daily), at(2026, 12, 14, 10, 1),
       at(2026, 12, 14, 10, 0), true, at(2026, 12, 15, 10, 0)},
      {"daily, 10 minutes after today's time", item(sunday1000, Item::Daily), at(2026, 12, 14, 10, 10),
       at(2026, 12, 14, 10, 0), true, at(2026, 12, 15, 10, 0)},
      {"daily, 15 minutes 59 s after", item(sunday1000, Item::Daily), at(2026, 12, 14, 10, 15, 59),
       at(2026, 12, 14, 10, 0), true, at(2026, 12, 15, 10, 0)},
      {"daily, 16 minutes after", item(sunday1000, Item::Daily), at(2026, 12, 14, 10, 16), at(2026, 12, 15, 10, 0),
       false, QDateTime()},
      {"daily missed 3 days, found 14:00", item(kMonday0900.addDays(-3), Item::Daily), at(2026, 12, 14, 14, 0),
       at(2026, 12, 15, 9, 0), false, QDateTime()},
      {"daily missed 3 days, found 08:00", item(kMonday0900.addDays(-3), Item::Daily), at(2026, 12, 14, 8, 0),
       at(2026, 12, 14, 9, 0), false, QDateTime()},
      {"daily cancelled, 1 minute after", item(sunday1000, Item::Daily, Item::Canceled), at(2026, 12, 14, 10, 1),
       at(2026, 12, 15, 10, 0), false, QDateTime()},
      {"weekly, 5 minutes after", item(at(2026, 12, 7, 9, 0), Item::Weekdays), at(2026, 12, 14, 9, 5),
       at(2026, 12, 14, 9, 0), true, at(2026, 12, 21, 9, 0)},
      {"monthly, 5 minutes after", item(at(2026, 11, 14, 9, 0), Item::Monthly), at(2026, 12, 14, 9, 5),
       at(2026, 12, 14, 9, 0), true, at(2027, 1, 14, 9, 0)},
      {"Monday and Thursday, Thursday 5 minutes after",
       item(kMonday0900, Item::ChosenDays, Item::Scheduled, "u1", mondayThursday), at(2026, 12, 17, 9, 5),
       at(2026, 12, 17, 9, 0), true, at(2026, 12, 21, 9, 0)},
      {"Monday and Thursday, Wednesday 5 minutes after",
       item(kMonday0900, Item::ChosenDays, Item::Scheduled, "u1", mondayThursday), at(2026, 12, 16, 9, 5),
       at(2026, 12, 17, 9, 0), false, QDateTime()},
  };
  for (Case& c : cases) {
    RollMarks marks;
    EXPECT_TRUE(rollNotDue(c.item, c.now, marks)) << c.name;
    EXPECT_EQ(c.item.scheduleTime(), c.rolled) << c.name;
    EXPECT_EQ(isDue(c.item, c.now), c.due) << c.name;
    // Rows that do not start carry an invalid time for the step after the job, so they have to
    // stop here.
    if (!c.due) continue;
    // The run it starts moves it on by one period from today, not from the day it missed.
    QList<Item> items = {c.item};
    // The roll after a job picks the item that ran by this status; a waiting item of the same list
    // is left where it is.
    items[0].setStatus(Item::InProgress);
    // The marks of the first roll are passed on, as a time kept there can decide the time of day
    // chosen here. The job ends half an hour after its start: the daily item started at 10:10 ends
    // at 10:40 and next runs tomorrow at 10:00.
    rollAfterJob(items, {}, c.now.addSecs(30 * 60), marks);
    ASSERT_EQ(items.size(), 1) << c.name;
    EXPECT_EQ(items[0].scheduleTime(), c.afterJob) << c.name;
    EXPECT_EQ(items[0].status(), Item::Scheduled) << c.name;
  }
}

// Unlike the due check, this search gives today no grace: today counts only while its time is
// still ahead. The item itself is const; the date comes back as the result.
TEST(ScheduleRolls, NextChosenDayStartsFromTodayOrTheDayAfter) {
  const Item mondayThursday = item(kMonday0900, Item::ChosenDays, Item::Scheduled, "u1", {1, 4});
  EXPECT_EQ(nextScheduleDateForSelectedDays(mondayThursday, at(2026, 12, 15, 10, 0)), at(2026, 12, 17, 9, 0));
  // Thirty seconds past Monday's 09:00 is already too late for Monday, so Thursday is next.
  EXPECT_EQ(nextScheduleDateForSelectedDays(mondayThursday, at(2026, 12, 14, 9, 0, 30)), at(2026, 12, 17, 9, 0));
  // A week later on Monday 08:00: today's 09:00 is still ahead.
  EXPECT_EQ(nextScheduleDateForSelectedDays(mondayThursday, at(2026, 12, 21, 8, 0)), at(2026, 12, 21, 9, 0));
  // No chosen day: seven days after the start.
  const Item none = item(kMonday0900, Item::ChosenDays);
  // Today's 09:00 has passed, so the search starts on the 15th, and seven days from there is the
  // 22nd.
  EXPECT_EQ(nextScheduleDateForSelectedDays(none, at(2026, 12, 14, 9, 0, 30)), at(2026, 12, 22, 9, 0));
}

// When the quota stops an account, its past items move on without running, and a past one-time
// item is removed. The account is given by its shown name.
TEST(ScheduleRolls, QuotaRollMovesOnlyTheAccountsPastItems) {
  const QDateTime now = at(2026, 12, 14, 14, 0);
  // The order matters for the checks below: the one-time item at index 4 is removed, so the two
  // items after it move down by one.
  QList<Item> items = {
      item(at(2026, 12, 13, 18, 0), Item::Daily),
      item(at(2026, 12, 14, 13, 0), Item::Weekdays),
      item(at(2026, 12, 14, 13, 0), Item::Monthly),
      item(at(2026, 12, 14, 13, 30), Item::Hourly),
      item(at(2026, 12, 14, 12, 0), Item::Once),
      item(at(2026, 12, 14, 18, 0), Item::Daily),                         // ahead: untouched
      item(at(2026, 12, 13, 18, 0), Item::Daily, Item::Scheduled, "u2"),  // other account
  };
  RollMarks marks;
  // The count of 5 is made up of four moved items and the one removed.
  EXPECT_EQ(rollForQuota(items, "u1@shown", now, marks), 5);
  ASSERT_EQ(items.size(), 6);
  // The daily item goes to tomorrow at its own 18:00, although today's 18:00 is still ahead.
  EXPECT_EQ(items[0].scheduleTime(), at(2026, 12, 15, 18, 0));
  // The weekly and monthly items take their new time of day from the moment of the roll, so 13:00
  // becomes 14:00. The hourly one keeps its minute and goes from 13:30 to 14:30.
  EXPECT_EQ(items[1].scheduleTime(), now.addDays(7));
  EXPECT_EQ(items[2].scheduleTime(), at(2027, 1, 14, 14, 0));
  EXPECT_EQ(items[3].scheduleTime(), at(2026, 12, 14, 14, 30));
  EXPECT_EQ(items[4].scheduleTime(), at(2026, 12, 14, 18, 0));
  EXPECT_EQ(items[5].scheduleTime(), at(2026, 12, 13, 18, 0));
  EXPECT_TRUE(marks.isScheduleTimePassed);
}

// Start-up takes two steps on the same list: the first brings older items to the chosen-days form,
// the second sets waiting again what was interrupted or canceled and drops one-time items that are
// over.
TEST(ScheduleRolls, StartUpUpgradesAndReArms) {
  const QDateTime now = at(2026, 12, 14, 10, 30);
  const QDateTime friday2000 = at(2026, 12, 11, 20, 0);
  Item missedOnce = item(at(2026, 12, 14, 10, 0), Item::Once);
  missedOnce.setShouldStartMissedScheduleBackup(true);
  QList<Item> items = {
      item(friday2000, Item::Weekdays),
      item(friday2000, Item::ChosenDays),
      item(at(2026, 12, 14, 10, 0), Item::Daily, Item::InProgress),
      item(at(2026, 12, 14, 10, 0), Item::Daily, Item::Canceled),
      missedOnce,
      item(at(2026, 12, 14, 10, 0), Item::Once, Item::Completed),
      item(at(2026, 12, 14, 10, 0), Item::Once, Item::Canceled),
      item(at(2026, 12, 14, 11, 0), Item::Once),
  };
  // This step takes no clock: it changes how an item repeats and leaves its time alone. A weekly
  // item becomes a chosen-days item on the weekday of its own time, here Friday, and a chosen-days
  // item without days gets Monday to Friday.
  EXPECT_TRUE(resettingOldSchedules(items));
  EXPECT_EQ(items[0].frequency(), Item::ChosenDays);
  EXPECT_EQ(items[0].selectedDaysForSchedule(), QList<int>{5});
  EXPECT_EQ(items[0].scheduleTime(), friday2000);
  EXPECT_EQ(items[1].selectedDaysForSchedule(), (QList<int>{1, 2, 3, 4, 5}));

  EXPECT_TRUE(configureScheduledItems(items, now));
  // Eight items become six: of the three one-time items whose time has passed, one stays. The one
  // at 11:00 is still ahead and keeps its time.
  ASSERT_EQ(items.size(), 6);
  // A job that was in progress and one that was canceled come out alike, both waiting at 10:02.
  for (int i : {2, 3}) {
    EXPECT_EQ(items[i].status(), Item::Scheduled);
    EXPECT_EQ(items[i].scheduleTime(), at(2026, 12, 14, 10, 2));
  }
  EXPECT_EQ(items[4].status(), Item::Scheduled);  // the canceled one-time item is re-armed
  EXPECT_EQ(items[4].frequency(), Item::Once);
  EXPECT_EQ(items[5].scheduleTime(), at(2026, 12, 14, 11, 0));
}

// The next time is counted from the day the job ended, so an item three days behind catches up in
// one step. A kept time lends only its time of day: 21:00 kept from the 10th gives 21:00 on the
// 15th. A month too short for the day gives its last day, so January 31 leads to February 28.
TEST(ScheduleRolls, RollAfterJobByFrequency) {
  struct Case {
    const char* name;
    Item item;
    QDateTime now;
    std::optional<QDateTime> kept;  // the time a roll of the due check kept
    QDateTime expected;
  } cases[] = {
      {"daily on time, ended 09:20",
       item(kMonday0900, Item::Daily, Item::InProgress),
       at(2026, 12, 14, 9, 20),
       {},
       at(2026, 12, 15, 9, 0)},
      {"daily three days behind",
       item(kMonday0900.addDays(-3), Item::Daily, Item::InProgress),
       at(2026, 12, 14, 9, 20),
       {},
       at(2026, 12, 15, 9, 0)},
      {"daily with its kept 21:00", item(kMonday0900, Item::Daily, Item::InProgress), at(2026, 12, 14, 9, 20),
       at(2026, 12, 10, 21, 0), at(2026, 12, 15, 21, 0)},
      {"hourly ended over an hour late",
       item(at(2026, 12, 14, 8, 15), Item::Hourly, Item::InProgress),
       at(2026, 12, 14, 10, 40),
       {},
       at(2026, 12, 14, 11, 15)},
      {"hourly on time",
       item(at(2026, 12, 14, 10, 15), Item::Hourly, Item::InProgress),
       at(2026, 12, 14, 10, 40),
       {},
       at(2026, 12, 14, 11, 15)},
      {"monthly on the 31st",
       item(at(2027, 1, 31, 9, 0), Item::Monthly, Item::InProgress),
       at(2027, 1, 31, 9, 30),
       {},
       at(2027, 2, 28, 9, 0)},
      {"weekly",
       item(kMonday0900, Item::Weekdays, Item::InProgress),
       at(2026, 12, 14, 9, 30),
       {},
       at(2026, 12, 21, 9, 0)},
      {"chosen days at the kept time", item(kMonday0900, Item::ChosenDays, Item::InProgress, "u1", {1, 4}),
       at(2026, 12, 14, 9, 30), at(2026, 12, 10, 7, 45), at(2026, 12, 17, 7, 45)},
  };
  for (Case& c : cases) {
    RollMarks marks;
    // This puts the marks in the state that an earlier roll of the due check would have left.
    if (c.kept) marks.keep(*c.kept);
    QList<Item> items = {c.item};
    EXPECT_TRUE(rollAfterJob(items, {}, c.now, marks)) << c.name;
    ASSERT_EQ(items.size(), 1) << c.name;
    EXPECT_EQ(items[0].scheduleTime(), c.expected) << c.name;
    EXPECT_EQ(items[0].status(), Item::Scheduled) << c.name;
    // The roll uses up the kept time; a mark left raised would carry it into the next job's roll.
    EXPECT_FALSE(marks.isScheduleTimePassed) << c.name;
  }
}

// How the job ended decides what happens: a one-time job is removed even when cancelled, a
// repeating one goes on as usual, and an account that failed its check has its waiting jobs moved
// too.
TEST(ScheduleRolls, RollAfterJobEndsOneTimeJobsAndMovesAFailedAccount) {
  const QDateTime now = at(2026, 12, 14, 9, 20);
  JobEnd cancelled;
  cancelled.cancelled = true;
  RollMarks marks;

  QList<Item> items = {item(kMonday0900, Item::Once, Item::InProgress), item(kMonday0900.addDays(1), Item::Daily)};
  rollAfterJob(items, cancelled, now, marks);
  ASSERT_EQ(items.size(), 1);  // the other job of the account stays as it was
  EXPECT_EQ(items[0].scheduleTime(), kMonday0900.addDays(1));

  // The second one-time frequency behaves like the first: the item goes whether its job finished
  // or was cancelled.
  for (const JobEnd& end : {JobEnd{}, cancelled}) {
    QList<Item> second = {item(kMonday0900, kSecondOnceFrequency, Item::InProgress)};
    rollAfterJob(second, end, now, marks);
    EXPECT_TRUE(second.isEmpty());
  }

  QList<Item> daily = {item(kMonday0900, Item::Daily, Item::InProgress)};
  rollAfterJob(daily, cancelled, now, marks);
  EXPECT_EQ(daily[0].status(), Item::Scheduled);
  EXPECT_EQ(daily[0].scheduleTime(), at(2026, 12, 15, 9, 0));

  // The account failed its check: its waiting jobs move one period on from today at their time.
  JobEnd invalid;
  // The default job end counts as a valid account, so the failure has to be set, together with the
  // login name it concerns.
  invalid.isValidUser = false;
  invalid.userNameForValidAccount = "u1";
  QList<Item> failed = {
      item(at(2026, 12, 10, 18, 0), Item::Daily),
      item(at(2026, 12, 10, 7, 5), Item::Hourly),
      item(at(2026, 12, 20, 18, 0), Item::Once),
      item(at(2026, 12, 10, 18, 0), Item::Monthly),
      item(at(2026, 12, 10, 18, 0), Item::Daily, Item::Scheduled, "u10"),
  };
  QStringList lines;
  // The last argument receives the lines the roll reports; the calls above leave it out.
  rollAfterJob(failed, invalid, now, marks, [&](const QString& line) { lines << line; });
  // The one-time job is dropped although its time was still six days ahead, so the monthly one
  // moves up to index 2.
  ASSERT_EQ(failed.size(), 4);
  EXPECT_EQ(failed[0].scheduleTime(), at(2026, 12, 15, 18, 0));
  // Today at the item's own 07:05, plus its period of one hour, gives 08:05.
  EXPECT_EQ(failed[1].scheduleTime(), at(2026, 12, 14, 8, 5));
  EXPECT_EQ(failed[2].scheduleTime(), at(2027, 1, 14, 18, 0));
  EXPECT_EQ(failed[3].scheduleTime(), at(2026, 12, 10, 18, 0));  // "u10" is another login name
  EXPECT_EQ(lines.size(), 4);
  EXPECT_EQ(lines.value(0), "Doing time settings for the invalid account");
}

TEST(ScheduleRolls, RemovalAndNearestItem) {
  const QDateTime now = at(2026, 12, 14, 10, 0);
  // "u12" begins with "u1", so the removal below shows that whole names are compared, not their
  // beginnings.
  QList<Item> items = {item(now.addSecs(600), Item::Daily, Item::Scheduled, "u1"),
                       item(now.addSecs(600), Item::Daily, Item::Scheduled, "u1"),
                       item(now.addSecs(-7200), Item::Hourly, Item::Scheduled, "u12"),
                       item(now.addSecs(-9000), Item::Once, Item::Scheduled, "u2")};
  EXPECT_EQ(nextScheduledItem(items, now)->username(), "u12");  // overdue first, one-time skipped
  EXPECT_EQ(removeItemsForUser(items, "u1"), 2);
  EXPECT_EQ(items.size(), 2);
  // With nothing but a one-time item in the list there is no nearest item, and the result is
  // empty.
  EXPECT_FALSE(nextScheduledItem({item(now, Item::Once)}, now).has_value());
}

// Sets the process's time zone for one test.
class ScopedTimeZone {
 public:
  // The old value is saved in the initializers, before the body overwrites the variable.
  explicit ScopedTimeZone(const char* zone) : old_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
    qputenv("TZ", zone);
    // Changing the variable is not enough: tzset makes the C library read it again.
    tzset();
  }
  // Being a destructor, this also runs when the test skips itself, so the zone does not leak into
  // later tests.
  ~ScopedTimeZone() {
    // An unset variable and an empty one both read back as an empty string, so the flag is needed
    // to restore the right one.
    if (had_)
      qputenv("TZ", old_);
    else
      qunsetenv("TZ");
    tzset();
  }

 private:
  QByteArray old_;
  bool had_;
};

TEST(ScheduleRolls, DaylightSavingChangeKeepsTheTimeOfDay) {
  ScopedTimeZone zone("Europe/Berlin");
  // Berlin's offset from UTC differs before and after the change. Equal offsets mean the zone was
  // not found, and the checks below would prove nothing.
  if (at(2027, 3, 27, 12, 0).offsetFromUtc() == at(2027, 3, 29, 12, 0).offsetFromUtc())
    GTEST_SKIP() << "no time-zone data on this machine";
  // The clocks go forward in the night to Sunday 2027-03-28.
  RollMarks marks;
  QList<Item> items = {item(at(2027, 3, 27, 9, 0), Item::Daily, Item::InProgress),
                       item(at(2027, 3, 27, 9, 30), Item::Hourly, Item::InProgress)};
  rollAfterJob(items, {}, at(2027, 3, 27, 9, 40), marks);
  // From 09:00 to 09:00 across this night is only 23 hours; a roll that added 24 hours would land
  // on 10:00.
  EXPECT_EQ(items[0].scheduleTime(), at(2027, 3, 28, 9, 0));
  EXPECT_EQ(items[1].scheduleTime(), at(2027, 3, 27, 10, 30));

  // The roll of the due check must keep the time of day as well: an item from before the change,
  // found after it, goes to 09:00 on the next day.
  Item missed = item(at(2027, 3, 26, 9, 0), Item::Daily);
  EXPECT_TRUE(rollNotDue(missed, at(2027, 3, 28, 14, 0), marks));
  EXPECT_EQ(missed.scheduleTime(), at(2027, 3, 29, 9, 0));
  // Comparing two date-times compares moments, so the clock time is checked by itself too.
  EXPECT_EQ(missed.scheduleTime().time(), QTime(9, 0));
}

}  // namespace
