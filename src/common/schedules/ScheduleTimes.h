#pragma once
// When a job runs next: the rules of the schedule edit sheet for each frequency, the evening time
// of a new account's default job and the next job an account has. All work in local time on
// calendar dates; every rule takes the current time as `now` (callers pass platform::Clock::now()).
#include "common/schedules/VudizuvScheduleItem.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>

#include <optional>

namespace scheduletimes {

// Whole minutes and whole days from `a` to `b` on the calendar, truncated towards zero, negative
// when `b` is earlier.
qint64 wholeMinutes(const QDateTime& a, const QDateTime& b);
qint64 wholeDays(const QDateTime& a, const QDateTime& b);
// 0 Sunday to 6 Saturday.
int weekDay(const QDateTime& date);
// `date`'s day at `time`.
QDateTime atTime(const QDate& date, const QTime& time);

// The seed of the evening time: the whole minutes from 2000-01-01 01:01:01 to `now`, absolute,
// modulo 13. It changes every minute and repeats every 13 minutes.
int recommendedSeed(const QDateTime& now);
// An evening time for a default job: hour 18 to 23 and minute 1 to 59 drawn from a generator of
// its own seeded with recommendedSeed (minute first, then, reseeded, hours until one is in the
// evening); today at that time, or tomorrow when it has passed.
QDateTime recommendedCalendarDateForSchedule(const QDateTime& now);
// The run time of a default job: this year and month with `recommended`'s day and time; when
// that lies before `now`, three hours from now (to the second).
QDateTime defaultJobRunTime(const QDateTime& recommended, const QDateTime& now);

// The job of `user` (transfer user name) that runs first; among equal run times the later one
// in archive order. nullopt when the account has no job.
std::optional<VudizuvScheduleItem> nextScheduleForUser(const QList<VudizuvScheduleItem>& jobs, const QString& user);

// YES when `now`'s week day is among the job's chosen days.
bool currentDayIndexExistsInTheSelectedArray(const VudizuvScheduleItem& job, const QDateTime& now);
// The next chosen week day of a job, at its run time's time of day; nullopt without a run time.
std::optional<QDateTime> nextScheduleDateFromTheSelectedDaysArray(const VudizuvScheduleItem& job, const QDateTime& now);
// Chosen days: today at `pickerTime` while today is chosen and that time is at most a minute
// ago, else the next chosen day at `pickerTime`.
std::optional<QDateTime> nextScheduleTransferDate(const VudizuvScheduleItem& job, const QTime& pickerTime,
                                                  const QDateTime& now);
// Daily: today at `pickerTime` until a minute after it, then tomorrow.
QDateTime nextscheduleDateForDailySchedule(const QTime& pickerTime, const QDateTime& now);
// Hourly: `pickerDate` until a minute after it, then an hour from now.
QDateTime nextscheduleDateForHourlySchedule(const QDateTime& pickerDate, const QDateTime& now);
// Monthly: day `dayOfMonth` of the month 45 seconds from now at `pickerTime` (a day past the
// month's end carries into the next month); one month later when that lies before `now` and the
// minutes part (modulo one hour) of its distance to now + 45 s is more than 5.
QDateTime monthlyScheduleDate(int dayOfMonth, const QTime& pickerTime, const QDateTime& now);

// The next run of a job as the schedule banner shows it: today at the job's time of day (an
// hourly job: this hour at its minute and second); for hourly, daily, weekday and monthly jobs,
// moved on once by an hour, a day, seven days or a month when that lies before `now`; chosen-days
// jobs by nextScheduleDateForSelectedDays; any other job today at its time.
QDateTime nextTransferTime(const VudizuvScheduleItem& job, const QDateTime& now);
// "%a %b %d %Y %I:%M:%S %p" of nextTransferTime.
QString nextTransferTimeString(const VudizuvScheduleItem& job, const QDateTime& now);
// The banner's next date of a chosen-days job: from today at its time of day once a whole day has
// passed since its run time, else from the day after its run time, the first of seven days that
// is a chosen day and not more than a minute past; the seventh day's date when none is.
QDateTime nextScheduleDateForSelectedDays(const VudizuvScheduleItem& job, const QDateTime& now);

}  // namespace scheduletimes
