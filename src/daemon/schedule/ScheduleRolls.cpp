/*
 * Decides which schedule items are due and works out their next times from frequency, stored time
 * and the `now` passed in. isDue() is the base test: rollNotDue() asks it, through a copy of the
 * item, whether today's or this hour's slot would still start. RollMarks carries an earlier time
 * from rollNotDue() or rollForQuota() to rollAfterJob(), which uses it up; it holds a single time,
 * so a later keep() replaces an earlier one. rollAfterJob() finds the job that ran by its
 * InProgress status, so that status must still be set when it is called.
 */
#include "daemon/schedule/ScheduleRolls.h"

#include "common/schedules/ScheduleEdit.h"
#include "common/schedules/ScheduleTimes.h"

namespace schedulerolls {

using scheduletimes::atTime;
using scheduletimes::weekDay;
using scheduletimes::wholeDays;
using scheduletimes::wholeMinutes;

namespace {

bool isOnce(int frequency) { return frequency == VudizuvScheduleItem::Once || frequency == kSecondOnceFrequency; }

// `time` moved on by one period of `frequency` (daily, weekly, monthly).
QDateTime addPeriod(const QDateTime& time, int frequency) {
  // Weekdays is the weekly kind here, hence 7 days. addMonths() falls back to the last day of a
  // shorter month, so the 31st can become the 30th or 28th.
  switch (frequency) {
    case VudizuvScheduleItem::Daily:
      return time.addDays(1);
    case VudizuvScheduleItem::Weekdays:
      return time.addDays(7);
    case VudizuvScheduleItem::Monthly:
      return time.addMonths(1);
    default:
      return time;
  }
}

// The current hour of `now` at the item's minute and second.
QDateTime currentHourAtItemMinute(const VudizuvScheduleItem& item, const QDateTime& now) {
  // An item at 09:20:30 seen at 14:05 gives 14:20:30, which is still ahead of now; callers must
  // allow for a result on either side of now.
  const QTime t = item.scheduleTime().time();
  return QDateTime(now.date(), QTime(now.time().hour(), t.minute(), t.second()));
}

// Whether `item` would start at `today` (today at its time of day): a waiting item whose time of
// day passed no more than the due window ago. Such an item keeps today's time, so a missed day
// costs that day's run only, not the next one too.
bool startsToday(const VudizuvScheduleItem& item, const QDateTime& today, const QDateTime& now) {
  // The test runs on a copy, so the real item keeps its time whatever the answer.
  VudizuvScheduleItem candidate = item;
  candidate.setScheduleTime(today);
  return isDue(candidate, now);
}

}  // namespace

QDateTime todayAtItemTime(const VudizuvScheduleItem& item, const QDateTime& now) {
  return atTime(now.date(), item.scheduleTime().time());
}

qint64 lateMinutes(const VudizuvScheduleItem& item, const QDateTime& now) {
  return wholeMinutes(item.scheduleTime(), now);
}

bool isDue(const VudizuvScheduleItem& item, const QDateTime& now) {
  if (item.status() != VudizuvScheduleItem::Scheduled) return false;
  // A job never starts before its time: the whole-minute difference alone would count the last
  // minute before the time as 0 minutes late.
  if (now < item.scheduleTime()) return false;
  // Seconds are dropped, so the window really closes at 16 minutes: an item for 10:00:00 is still
  // due at 10:15:59 (15 minutes) and no longer at 10:16:00, unless it may start missed.
  if (lateMinutes(item, now) <= kDueWindowMinutes) return true;
  return item.shouldStartMissedScheduleBackup() && item.scheduleTime() < now;
}

// Only frequency 0 counts, whatever the item's status; the second one-time kind, which isOnce()
// also accepts, does not.
bool holdsOneTimeItem(const QList<VudizuvScheduleItem>& items) {
  for (const VudizuvScheduleItem& item : items)
    if (item.frequency() == VudizuvScheduleItem::Once) return true;
  return false;
}

bool resettingOldSchedules(QList<VudizuvScheduleItem>& items) {
  bool changed = false;
  for (VudizuvScheduleItem& item : items) {
    if (item.frequency() == VudizuvScheduleItem::Weekdays) {
      // The day is taken from the item's own time, so the item keeps its week day. Neither branch
      // matches the item again afterwards, so a second call changes nothing.
      item.setFrequency(VudizuvScheduleItem::ChosenDays);
      item.setSelectedDaysForSchedule({weekDay(item.scheduleTime())});
      changed = true;
    } else if (item.frequency() == VudizuvScheduleItem::ChosenDays && item.selectedDaysForSchedule().isEmpty()) {
      item.setSelectedDaysForSchedule(scheduleedit::kWorkDays);
      changed = true;
    }
  }
  return changed;
}

bool configureScheduledItems(QList<VudizuvScheduleItem>& items, const QDateTime& now) {
  bool changed = false;
  for (qsizetype i = 0; i < items.size();) {
    VudizuvScheduleItem& item = items[i];
    // This test comes first, so a past one-time item that was in progress is kept and waits again
    // instead of being dropped below. An item for 10:00 becomes 10:02: at 10:05 it is 3 minutes
    // late and due, at 11:00 it is 58 minutes late and starts only if it may start missed.
    if (item.status() == VudizuvScheduleItem::InProgress || item.status() == VudizuvScheduleItem::Canceled) {
      item.setStatus(VudizuvScheduleItem::Scheduled);
      item.setScheduleTime(item.scheduleTime().addSecs(120));
      changed = true;
    } else if (item.scheduleTime() < now && item.frequency() == VudizuvScheduleItem::Once &&
               (item.status() == VudizuvScheduleItem::Scheduled || item.status() == VudizuvScheduleItem::Completed)) {
      // The removal shifts the next item into slot i and leaves `item` dangling, so the loop goes
      // on at once without advancing i.
      items.removeAt(i);
      changed = true;
      continue;
    }
    ++i;
  }
  return changed;
}

QDateTime nextScheduleDateForSelectedDays(const VudizuvScheduleItem& item, const QDateTime& now) {
  QDateTime next =
      wholeDays(item.scheduleTime(), now) > 0 ? todayAtItemTime(item, now) : item.scheduleTime().addDays(1);
  // Days are tried in calendar order, so the order of the chosen days does not matter. With only
  // Monday chosen and a start on a Monday whose time has passed, today is refused, Tuesday to
  // Sunday do not match, and the step after the seventh pass lands on next Monday, which is
  // returned.
  for (int pass = 0; pass < 7; ++pass) {
    for (const int day : item.selectedDaysForSchedule())
      if (weekDay(next) == day && wholeMinutes(next, now) <= 0) return next;
    next = next.addDays(1);
  }
  return next;
}

bool rollNotDue(VudizuvScheduleItem& item, const QDateTime& now, RollMarks& marks) {
  const QDateTime today = todayAtItemTime(item, now);
  switch (item.frequency()) {
    case VudizuvScheduleItem::Once:
      return false;
    case VudizuvScheduleItem::Hourly: {
      VudizuvScheduleItem candidate = item;
      candidate.setScheduleTime(currentHourAtItemMinute(item, now));
      // For minute 10, at 14:40 the slot 14:10 is 30 minutes late, so the item goes to 15:10; at
      // 14:20 it is 10 minutes late and stays at 14:10 to start.
      if (candidate.scheduleTime() < now && !isDue(candidate, now))
        candidate.setScheduleTime(candidate.scheduleTime().addSecs(3600));
      item.setScheduleTime(candidate.scheduleTime());
      return true;
    }
    case VudizuvScheduleItem::Daily:
    case VudizuvScheduleItem::Weekdays:
    case VudizuvScheduleItem::Monthly:
      // For a daily item of yesterday 10:00: at 09:00 it moves to today 10:00, at 10:10 also, and
      // is then due; at 11:00 it moves to tomorrow 10:00. In that last case the mark is dropped,
      // as no run of today is left for rollAfterJob() to count from.
      marks.keep(item.scheduleTime());
      if (today < now && !startsToday(item, today, now)) {
        item.setScheduleTime(addPeriod(today, item.frequency()));
        marks.clear();
      } else {
        item.setScheduleTime(today);
      }
      return true;
    case VudizuvScheduleItem::ChosenDays:
      // No mark is kept, because both outcomes hold the item's own time of day.
      if (item.selectedDaysForSchedule().contains(weekDay(today)) && today < now && startsToday(item, today, now))
        item.setScheduleTime(today);
      else
        item.setScheduleTime(nextScheduleDateForSelectedDays(item, now));
      return true;
    default:
      return true;
  }
}

int rollForQuota(QList<VudizuvScheduleItem>& items, const QString& vudizuvUserName, const QDateTime& now,
                 RollMarks& marks) {
  int rolled = 0;
  for (qsizetype i = 0; i < items.size();) {
    VudizuvScheduleItem& item = items[i];
    // The match is on vudizuvUserName(), whereas the invalid-account roll and removeItemsForUser()
    // match on username(). Items at or after now are left alone.
    if (!(item.scheduleTime() < now) || item.vudizuvUserName() != vudizuvUserName) {
      ++i;
      continue;
    }
    ++rolled;
    const QDateTime old = item.scheduleTime();
    switch (item.frequency()) {
      case VudizuvScheduleItem::Once:
        items.removeAt(i);
        // Inside the switch, `continue` acts on the loop: ++i is skipped and the item shifted into
        // slot i is looked at next.
        continue;
      case VudizuvScheduleItem::Hourly:
        item.setScheduleTime(old.addSecs(3600));
        break;
      case VudizuvScheduleItem::Daily:
        marks.keep(old);
        item.setScheduleTime(todayAtItemTime(item, now).addDays(1));
        break;
      case VudizuvScheduleItem::Weekdays:
      case VudizuvScheduleItem::Monthly:
        marks.keep(old);
        // Counted from now itself, so the item takes on the current time of day, and the mark is
        // what brings the old one back. A monthly item for 10:00 refused at 10:03 on the 5th waits
        // for 10:03 on the next 5th; after that run it goes to 10:00 a month later.
        item.setScheduleTime(addPeriod(now, item.frequency()));
        break;
      case VudizuvScheduleItem::ChosenDays:
        marks.keep(old);
        item.setScheduleTime(nextScheduleDateForSelectedDays(item, now));
        break;
      default:
        break;
    }
    ++i;
  }
  return rolled;
}

namespace {

// The next time of the item that ran, by its frequency.
QDateTime nextTimeAfterJob(const VudizuvScheduleItem& item, const QDateTime& now, RollMarks& marks) {
  const QDateTime time = item.scheduleTime();
  switch (item.frequency()) {
    case VudizuvScheduleItem::Hourly: {
      const QDateTime next = time.addSecs(3600);
      // A 09:10 item whose job ends at 12:40 has missed 10:10, so it goes to 13:10, past the slots
      // in between.
      return next < now ? currentHourAtItemMinute(item, now).addSecs(3600) : next;
    }
    case VudizuvScheduleItem::Daily:
    case VudizuvScheduleItem::Weekdays:
    case VudizuvScheduleItem::Monthly: {
      if (marks.isScheduleTimePassed) {
        const QDateTime next = addPeriod(atTime(now.date(), marks.oldScheduleTime.time()), item.frequency());
        marks.clear();
        return next;
      }
      // Counted from the item's own time, so a job that ran late keeps its place in the cycle.
      int periods = 1;
      QDateTime next;
      do {
        // Each try adds all periods to the original time rather than to the previous try: from 31
        // January, two months give 31 March, while stepping through February would stick at the
        // 28th. The loop ends only on a time strictly after now.
        next = item.frequency() == VudizuvScheduleItem::Monthly
                   ? time.addMonths(periods)
                   : time.addDays(qint64(periods) * (item.frequency() == VudizuvScheduleItem::Daily ? 1 : 7));
        ++periods;
      } while (next <= now);
      return next;
    }
    case VudizuvScheduleItem::ChosenDays: {
      const QDateTime next = nextScheduleDateForSelectedDays(item, now);
      if (!marks.isScheduleTimePassed) return next;
      // The date comes from the search and the time of day from the mark.
      const QDateTime atOldTime = atTime(next.date(), marks.oldScheduleTime.time());
      marks.clear();
      return atOldTime;
    }
    default:
      return time;
  }
}

// One period on from today at the item's time (an account that failed its check).
QDateTime nextTimeForInvalidAccount(const VudizuvScheduleItem& item, const QDateTime& now) {
  const QDateTime today = todayAtItemTime(item, now);
  switch (item.frequency()) {
    case VudizuvScheduleItem::Hourly:
      return today.addSecs(3600);
    case VudizuvScheduleItem::Daily:
    case VudizuvScheduleItem::Weekdays:
    case VudizuvScheduleItem::Monthly:
      return addPeriod(today, item.frequency());
    case VudizuvScheduleItem::ChosenDays:
      return nextScheduleDateForSelectedDays(item, now);
    default:
      return today;
  }
}

}  // namespace

bool rollAfterJob(QList<VudizuvScheduleItem>& items, const JobEnd& end, const QDateTime& now, RollMarks& marks,
                  const std::function<void(const QString&)>& sessionLine) {
  bool changed = false;
  for (qsizetype i = 0; i < items.size();) {
    VudizuvScheduleItem& item = items[i];
    if (item.status() == VudizuvScheduleItem::InProgress) {
      changed = true;
      if (item.frequency() == VudizuvScheduleItem::Once) {
        items.removeAt(i);
        continue;
      }
      const bool recurring =
          item.frequency() >= VudizuvScheduleItem::Hourly && item.frequency() <= VudizuvScheduleItem::ChosenDays;
      item.setScheduleTime(nextTimeAfterJob(item, now, marks));
      // An item outside the recurring range keeps its time and ends as Canceled or Completed; the
      // second loop then removes it if it is a one-time kind.
      if (recurring)
        item.setStatus(VudizuvScheduleItem::Scheduled);
      else
        item.setStatus(end.cancelled ? VudizuvScheduleItem::Canceled : VudizuvScheduleItem::Completed);
    } else if (item.status() == VudizuvScheduleItem::Scheduled && !end.isValidUser &&
               item.username() == end.userNameForValidAccount) {
      changed = true;
      // Calling an empty std::function throws, and empty is the default here, hence the test.
      if (sessionLine) sessionLine(QStringLiteral("Doing time settings for the invalid account"));
      if (item.frequency() == VudizuvScheduleItem::Once) {
        items.removeAt(i);
        continue;
      }
      item.setScheduleTime(nextTimeForInvalidAccount(item, now));
    }
    ++i;
  }
  // Finished one-time items leave the list.
  for (qsizetype i = 0; i < items.size();) {
    const VudizuvScheduleItem& item = items.at(i);
    if (isOnce(item.frequency()) &&
        (item.status() == VudizuvScheduleItem::Canceled || item.status() == VudizuvScheduleItem::Completed)) {
      items.removeAt(i);
      changed = true;
    } else {
      ++i;
    }
  }
  return changed;
}

int removeItemsForUser(QList<VudizuvScheduleItem>& items, const QString& username) {
  return int(items.removeIf([&](const VudizuvScheduleItem& item) { return item.username() == username; }));
}

std::optional<VudizuvScheduleItem> nextScheduledItem(const QList<VudizuvScheduleItem>& items, const QDateTime& now) {
  std::optional<VudizuvScheduleItem> nearest;
  qint64 best = 0;
  for (const VudizuvScheduleItem& item : items) {
    if (item.frequency() == VudizuvScheduleItem::Once) continue;
    // Overdue items give negative minutes and so win: at 10:00, an item for 09:30 counts -30
    // against 5 for 10:05. The item's status plays no part.
    const qint64 minutes = wholeMinutes(now, item.scheduleTime());
    if (!nearest || minutes < best) {
      nearest = item;
      best = minutes;
    }
  }
  return nearest;
}

}  // namespace schedulerolls
