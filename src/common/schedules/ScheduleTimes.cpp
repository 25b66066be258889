/*
 * Works out run times from a stored job or a picker value, with `now` passed in, so nothing here
 * reads the clock or keeps state between calls. The rules share one pattern: put a time of day on
 * a calendar day with atTime, compare the result with `now`, often allowing about a minute of
 * lateness, and move it on when it has passed. nextTransferTime hands chosen-days jobs to
 * nextScheduleDateForSelectedDays, while nextScheduleTransferDate takes its day from
 * nextScheduleDateFromTheSelectedDaysArray.
 */
#include "common/schedules/ScheduleTimes.h"

#include <QLocale>

#include <random>

namespace scheduletimes {

// Integer division drops the part minute on either side of zero: 59 s late and 59 s early both
// give 0, so a result below 0 means at least a full minute ahead.
qint64 wholeMinutes(const QDateTime& a, const QDateTime& b) { return a.msecsTo(b) / 60000; }

qint64 wholeDays(const QDateTime& a, const QDateTime& b) {
  qint64 days = a.date().daysTo(b.date());
  // A calendar day counts only once its time of day is reached as well.
  if (days > 0 && a.addDays(days) > b) --days;
  // The mirror case for an earlier `b`: Wednesday 09:00 to Monday 18:00 is -2 by date, but two
  // days back is Monday 09:00, before `b`, so the answer is -1.
  if (days < 0 && a.addDays(days) < b) ++days;
  return days;
}

// Qt numbers Monday 1 to Sunday 7; the modulo turns only Sunday's 7 into 0.
int weekDay(const QDateTime& date) { return date.date().dayOfWeek() % 7; }

QDateTime atTime(const QDate& date, const QTime& time) {
  return QDateTime(date, QTime(time.hour(), time.minute(), time.second()));
}

int recommendedSeed(const QDateTime& now) {
  const QDateTime origin(QDate(2000, 1, 1), QTime(1, 1, 1));
  return int(std::abs(wholeMinutes(origin, now)) % 13);
}

QDateTime recommendedCalendarDateForSchedule(const QDateTime& now) {
  const int seed = recommendedSeed(now);
  // A generator of our own: the process-wide one is shared with every other caller.
  std::minstd_rand generator(seed);
  // Seeds 0 and 1 give the same evening, as this generator replaces a zero state with 1: the first
  // number, 48271, gives minute 31 and hour 7, and the second, 182605794, gives hour 18, so 18:31.
  int minute = int(generator() % 60);
  if (minute == 0) minute = 10;
  generator.seed(seed);
  int hour = int(generator() % 24);
  while (hour < 18 || hour > 23) hour = int(generator() % 24);

  const QDateTime candidate(now.date(), QTime(hour, minute, 0));
  return candidate < now ? candidate.addDays(1) : candidate;
}

QDateTime defaultJobRunTime(const QDateTime& recommended, const QDateTime& now) {
  // The recommended day may belong to next month. On 30 April at 23:30, a recommended 1 May
  // becomes 1 April, which has passed, so the job runs at 02:30 on 1 May. A day this month lacks
  // makes the date invalid and takes the same way out.
  const QDate date(now.date().year(), now.date().month(), recommended.date().day());
  const QDateTime runTime(date, recommended.time());
  if (date.isValid() && runTime >= now) return runTime;
  return atTime(now.date(), now.time()).addSecs(3 * 3600);
}

std::optional<VudizuvScheduleItem> nextScheduleForUser(const QList<VudizuvScheduleItem>& jobs, const QString& user) {
  std::optional<VudizuvScheduleItem> next;
  for (const VudizuvScheduleItem& job : jobs) {
    if (job.username() != user) continue;
    // `<=` rather than `<` lets a later job with an equal time win. The status plays no part in
    // the choice.
    if (!next || job.scheduleTime() <= next->scheduleTime()) next = job;
  }
  return next;
}

bool currentDayIndexExistsInTheSelectedArray(const VudizuvScheduleItem& job, const QDateTime& now) {
  return job.selectedDaysForSchedule().contains(weekDay(now));
}

std::optional<QDateTime> nextScheduleDateFromTheSelectedDaysArray(const VudizuvScheduleItem& job,
                                                                  const QDateTime& now) {
  const QDateTime runTime = job.scheduleTime();
  if (!runTime.isValid()) return std::nullopt;
  const QDateTime today = atTime(now.date(), runTime.time());
  // While today's time is still a minute or more ahead, the walk starts from the run time itself,
  // which may lie in the future or the past. Run time yesterday 18:00 and now 09:00: no whole day
  // has passed, but more than a minute has, so the step below adds a day and gives today 18:00.
  QDateTime candidate = wholeMinutes(today, now) < 0 ? runTime : today;
  if (wholeDays(candidate, now) > 0)
    candidate = today;
  else if (wholeMinutes(candidate, now) >= 1)
    candidate = candidate.addDays(1);

  const QList<int> days = job.selectedDaysForSchedule();
  for (int pass = 0; pass < 7; ++pass) {
    for (int day : days) {
      if (weekDay(candidate) == day && wholeMinutes(candidate, now) < 1) return candidate;
    }
    candidate = candidate.addDays(1);
  }
  // Without a match, as with an empty day list, this is the starting date moved on by seven days.
  return candidate;
}

std::optional<QDateTime> nextScheduleTransferDate(const VudizuvScheduleItem& job, const QTime& pickerTime,
                                                  const QDateTime& now) {
  const QDateTime today = atTime(now.date(), pickerTime);
  if (currentDayIndexExistsInTheSelectedArray(job, now) && now <= today.addSecs(60)) return today;
  const std::optional<QDateTime> next = nextScheduleDateFromTheSelectedDaysArray(job, now);
  if (!next) return std::nullopt;
  return atTime(next->date(), pickerTime);
}

QDateTime nextscheduleDateForDailySchedule(const QTime& pickerTime, const QDateTime& now) {
  const QDateTime today = atTime(now.date(), pickerTime);
  // At exactly 60 s past, this moves to tomorrow, whereas the hourly and chosen-days rules still
  // keep their time at that instant.
  if (now < today.addSecs(60)) return today;
  return atTime(now.addDays(1).date(), pickerTime);
}

QDateTime nextscheduleDateForHourlySchedule(const QDateTime& pickerDate, const QDateTime& now) {
  if (now <= pickerDate.addSecs(60)) return pickerDate;
  // Counted from `now`, not in hourly steps from the picker: picker 10:20 and now 12:00 give
  // 13:00.
  return now.addSecs(3600);
}

QDateTime monthlyScheduleDate(int dayOfMonth, const QTime& pickerTime, const QDateTime& now) {
  const QDateTime t = now.addSecs(45);
  // Counting days from the first keeps the date valid for a day the month lacks: day 31 in April
  // is 1 April plus 30 days, 1 May.
  const QDate first(t.date().year(), t.date().month(), 1);
  const QDateTime date = atTime(first.addDays(dayOfMonth - 1), pickerTime);
  const qint64 d = date.secsTo(t);
  const qint64 r = (d % 3600) / 60;
  if (date < now && r > 5) return date.addMonths(1);
  return date;
}

QDateTime nextTransferTime(const VudizuvScheduleItem& job, const QDateTime& now) {
  const QTime time = job.scheduleTime().time();
  const int frequency = job.frequency();
  // An hourly job set for 09:20 starts from 14:20 when it is 14:35, and the switch below moves it
  // to 15:20.
  QDateTime candidate = frequency == 1 ? atTime(now.date(), QTime(now.time().hour(), time.minute(), time.second()))
                                       : atTime(now.date(), time);
  switch (frequency) {
    case 1:
    case 2:
    case 3:
    case 4:
      if (candidate >= now) return candidate;
      if (frequency == 1) return candidate.addSecs(3600);
      if (frequency == 2) return candidate.addDays(1);
      if (frequency == 3) return candidate.addDays(7);
      return candidate.addMonths(1);
    case 5:
      return nextScheduleDateForSelectedDays(job, now);
    default:
      return candidate;
  }
}

QString nextTransferTimeString(const VudizuvScheduleItem& job, const QDateTime& now) {
  // The C locale keeps day and month names English whatever the user's language.
  return QLocale::c().toString(nextTransferTime(job, now), QStringLiteral("ddd MMM dd yyyy hh:mm:ss AP"));
}

QDateTime nextScheduleDateForSelectedDays(const VudizuvScheduleItem& job, const QDateTime& now) {
  const QDateTime runTime = job.scheduleTime();
  if (!runTime.isValid()) return QDateTime();
  // Run time Monday 18:00 and now Tuesday 09:00 is less than a whole day, so the search starts at
  // Tuesday 18:00, the day after the run time.
  QDateTime start = wholeDays(runTime, now) >= 1 ? atTime(now.date(), runTime.time()) : runTime.addDays(1);
  const QList<int> days = job.selectedDaysForSchedule();
  for (int attempt = 0; attempt < 7; ++attempt) {
    if (days.contains(weekDay(start)) && start.secsTo(now) < 60) return start;
    start = start.addDays(1);
  }
  return start;
}

}  // namespace scheduletimes
