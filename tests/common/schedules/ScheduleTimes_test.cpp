#include <gtest/gtest.h>

#include "TestSupport.h"
#include "common/schedules/ScheduleTimes.h"

using namespace scheduletimes;

namespace {

QDateTime at(int y, int mo, int d, int h, int mi, int s = 0) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s)); }

VudizuvScheduleItem job(const QString& user, const QDateTime& time, int frequency = VudizuvScheduleItem::Daily) {
  VudizuvScheduleItem item;
  item.setUsername(user);
  item.setScheduleTime(time);
  item.setFrequency(frequency);
  return item;
}

}  // namespace

TEST(ScheduleTimes, RecommendedTimeFollowsTheMinuteSeed) {
  const QDateTime base = at(2026, 12, 9, 10, 20, 5);
  const QDateTime first = recommendedCalendarDateForSchedule(base);
  // The same within the minute, and again 13 minutes later (same seed, same time of day).
  EXPECT_EQ(recommendedCalendarDateForSchedule(base.addSecs(50)), first);
  EXPECT_EQ(recommendedCalendarDateForSchedule(base.addSecs(13 * 60)).time(), first.time());
  EXPECT_EQ(recommendedSeed(base.addSecs(13 * 60)), recommendedSeed(base));
  EXPECT_NE(recommendedSeed(base.addSecs(60)), recommendedSeed(base));

  // Every seed: evening hour, minute never 0, today while ahead, tomorrow once passed.
  for (int minute = 0; minute < 13; ++minute) {
    const QDateTime morning = base.addSecs(minute * 60);
    const QDateTime r = recommendedCalendarDateForSchedule(morning);
    EXPECT_GE(r.time().hour(), 18);
    EXPECT_LE(r.time().hour(), 23);
    EXPECT_NE(r.time().minute(), 0);
    EXPECT_EQ(r.time().second(), 0);
    EXPECT_EQ(r.date(), morning.date());
  }
  const QDateTime lateNight = at(2026, 12, 9, 23, 59, 30);
  EXPECT_EQ(recommendedCalendarDateForSchedule(lateNight).date(), QDate(2026, 12, 10));
}

TEST(ScheduleTimes, DefaultJobRunTime) {
  // Evening, after the recommended time: tomorrow's day of this month.
  const QDateTime evening = at(2026, 12, 9, 23, 59, 30);
  const QDateTime r = recommendedCalendarDateForSchedule(evening);
  ASSERT_EQ(r.date(), QDate(2026, 12, 10));
  EXPECT_EQ(defaultJobRunTime(r, evening), QDateTime(QDate(2026, 12, 10), r.time()));
  // Month's end: tomorrow's day (1) lies in this month, before now: three hours from now.
  const QDateTime monthEnd = at(2026, 12, 31, 23, 59, 30);
  const QDateTime rEnd = recommendedCalendarDateForSchedule(monthEnd);
  ASSERT_EQ(rEnd.date().day(), 1);
  EXPECT_EQ(defaultJobRunTime(rEnd, monthEnd), at(2027, 1, 1, 2, 59, 30));
}

TEST(ScheduleTimes, NextJobOfAnAccount) {
  const QDateTime t = at(2026, 12, 9, 20, 0);
  QList<VudizuvScheduleItem> jobs{job("ann", t), job("bob", t.addSecs(-7200)), job("ann", t.addSecs(3600))};
  EXPECT_EQ(nextScheduleForUser(jobs, "ann")->scheduleTime(), t);
  // A later-added once job due earlier is the next one.
  jobs << job("ann", t.addSecs(-600), VudizuvScheduleItem::Once);
  EXPECT_EQ(nextScheduleForUser(jobs, "ann")->frequency(), VudizuvScheduleItem::Once);
  // Equal run times: the later one in archive order.
  VudizuvScheduleItem tie = job("ann", t.addSecs(-600), VudizuvScheduleItem::Hourly);
  jobs << tie;
  EXPECT_EQ(nextScheduleForUser(jobs, "ann")->frequency(), VudizuvScheduleItem::Hourly);
  EXPECT_FALSE(nextScheduleForUser(jobs, "carl").has_value());
}

TEST(ScheduleTimes, FrequencyRules) {
  // Daily at 23:59: today until midnight, tomorrow after.
  EXPECT_EQ(nextscheduleDateForDailySchedule(QTime(23, 59), at(2026, 12, 9, 23, 59, 50)), at(2026, 12, 9, 23, 59));
  EXPECT_EQ(nextscheduleDateForDailySchedule(QTime(23, 59), at(2026, 12, 10, 0, 0, 0)), at(2026, 12, 10, 23, 59));
  EXPECT_EQ(nextscheduleDateForDailySchedule(QTime(9, 0), at(2026, 12, 9, 9, 1, 0)), at(2026, 12, 10, 9, 0));

  // Hourly: the picker date until a minute after it, then an hour from now.
  const QDateTime picker = at(2026, 12, 9, 10, 0);
  EXPECT_EQ(nextscheduleDateForHourlySchedule(picker, picker.addSecs(60)), picker);
  EXPECT_EQ(nextscheduleDateForHourlySchedule(picker, picker.addSecs(61)), picker.addSecs(3661));

  // Weekly on today's only day (Wednesday 9 Dec 2026 = 3): after its time, next week.
  const QDateTime now = at(2026, 12, 9, 10, 5);
  VudizuvScheduleItem weekly = job("ann", at(2026, 12, 9, 10, 0), VudizuvScheduleItem::ChosenDays);
  weekly.setSelectedDaysForSchedule({3});
  EXPECT_TRUE(currentDayIndexExistsInTheSelectedArray(weekly, now));
  EXPECT_EQ(nextScheduleTransferDate(weekly, QTime(10, 0), now), at(2026, 12, 16, 10, 0));
  EXPECT_EQ(nextScheduleTransferDate(weekly, QTime(10, 0), at(2026, 12, 9, 10, 0, 50)), at(2026, 12, 9, 10, 0));
  weekly.setSelectedDaysForSchedule({5, 1});  // Friday, Monday: the first to come
  EXPECT_EQ(nextScheduleTransferDate(weekly, QTime(7, 30), now), at(2026, 12, 11, 7, 30));
  VudizuvScheduleItem noTime = weekly;
  noTime.setScheduleTime(QDateTime());
  EXPECT_FALSE(nextScheduleDateFromTheSelectedDaysArray(noTime, now).has_value());

  // Monthly: an earlier date stays within 5 minutes (modulo one hour), moves a month beyond.
  EXPECT_EQ(monthlyScheduleDate(9, QTime(10, 0), at(2026, 12, 9, 10, 4, 0)), at(2026, 12, 9, 10, 0));
  EXPECT_EQ(monthlyScheduleDate(9, QTime(10, 0), at(2026, 12, 9, 10, 6, 0)), at(2027, 1, 9, 10, 0));
  EXPECT_EQ(monthlyScheduleDate(20, QTime(10, 0), now), at(2026, 12, 20, 10, 0));
}

TEST(ScheduleTimes, BannerNextTransferTime) {
  // 2026-12-14 is a Monday.
  const QDateTime now = at(2026, 12, 14, 10, 30, 0);
  VudizuvScheduleItem mondays = job("u", at(2026, 12, 7, 11, 0), 5);
  mondays.setSelectedDaysForSchedule({1});
  VudizuvScheduleItem tuesdays = job("u", at(2026, 12, 7, 9, 0), 5);
  tuesdays.setSelectedDaysForSchedule({2});
  VudizuvScheduleItem recent = job("u", at(2026, 12, 14, 9, 0), 5);  // less than a day back
  recent.setSelectedDaysForSchedule({1, 3});
  struct Case {
    const char* name;
    VudizuvScheduleItem item;
    QDateTime expected;
  };
  const Case cases[] = {
      {"daily, still today", job("u", at(2026, 12, 1, 11, 15, 30)), at(2026, 12, 14, 11, 15, 30)},
      {"daily, passed today", job("u", at(2026, 12, 1, 9, 0)), at(2026, 12, 15, 9, 0)},
      {"hourly, this hour", job("u", at(2026, 12, 1, 3, 45), VudizuvScheduleItem::Hourly), at(2026, 12, 14, 10, 45)},
      {"hourly, next hour", job("u", at(2026, 12, 1, 3, 15), VudizuvScheduleItem::Hourly), at(2026, 12, 14, 11, 15)},
      {"weekdays, passed", job("u", at(2026, 12, 1, 9, 0), 3), at(2026, 12, 21, 9, 0)},
      {"monthly, passed", job("u", at(2026, 12, 1, 9, 0), 4), at(2027, 1, 14, 9, 0)},
      {"chosen Monday, later today", mondays, at(2026, 12, 14, 11, 0)},
      {"chosen Tuesday", tuesdays, at(2026, 12, 15, 9, 0)},
      {"chosen, run time today", recent, at(2026, 12, 16, 9, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(nextTransferTime(c.item, now), c.expected) << c.name;
  EXPECT_EQ(nextTransferTimeString(job("u", at(2026, 12, 1, 9, 5, 7)), now), "Tue Dec 15 2026 09:05:07 AM");
}
