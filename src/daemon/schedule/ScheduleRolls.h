#pragma once
// The daemon's rules for moving schedule items on in time: which item is due, the upgrade and
// re-arming at start-up, the roll of a past item that is not due, the roll of an account's items
// when its quota refuses a job, the roll after a job has run, the next chosen week day, and the
// nearest recurring item. All work on an item list in memory, in local time with calendar
// arithmetic (a daily item keeps its time of day across a daylight-saving change), with the
// current time passed in as `now`. Writing the list back is the caller's.
#include "common/schedules/VudizuvScheduleItem.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace schedulerolls {

// The time of an item before a roll of the due check, kept for the roll after the job: a daily,
// weekly, monthly or chosen-days item then runs at its old time of day.
struct RollMarks {
  bool isScheduleTimePassed = false;
  QDateTime oldScheduleTime;

  void keep(const QDateTime& time) {
    isScheduleTimePassed = true;
    oldScheduleTime = time;
  }
  void clear() {
    isScheduleTimePassed = false;
    oldScheduleTime = QDateTime();
  }
};

// One-time kinds: frequency 0 and the second one-time kind 6.
inline constexpr int kSecondOnceFrequency = 6;
// An item waiting at most this many whole minutes past its time is still started.
inline constexpr qint64 kDueWindowMinutes = 15;

// Today's date at `item`'s time of day.
QDateTime todayAtItemTime(const VudizuvScheduleItem& item, const QDateTime& now);
// Whole minutes from the item's time to now, the seconds dropped; 0 up to a minute ahead.
qint64 lateMinutes(const VudizuvScheduleItem& item, const QDateTime& now);
// Waiting, its time reached and at most 15 minutes late, or waiting, allowed to start missed
// and past. An item ahead of now is never due, however close its time.
bool isDue(const VudizuvScheduleItem& item, const QDateTime& now);
// YES when `items` holds a one-time item (frequency 0): recurring items then wait.
bool holdsOneTimeItem(const QList<VudizuvScheduleItem>& items);

// Start-up upgrade: an old weekly item becomes a chosen-days item on its time's week day; a
// chosen-days item without days gets Monday to Friday. True when anything changed.
bool resettingOldSchedules(QList<VudizuvScheduleItem>& items);
// Start-up re-arming: an item left in progress or cancelled waits again, 2 minutes after its own
// time; a past one-time item that waits or has completed is dropped. True when anything changed.
bool configureScheduledItems(QList<VudizuvScheduleItem>& items, const QDateTime& now);

// The next time of a chosen-days item: from today at its time of day when it is a whole day or
// more in the past, else from a day after its time, the first chosen week day that is not a
// whole minute in the past; after 7 days without a match, that seventh day.
QDateTime nextScheduleDateForSelectedDays(const VudizuvScheduleItem& item, const QDateTime& now);

// The roll of a past item that is not due. False when the item is to be removed (a one-time
// item). An hourly item goes to the current hour at its minute and second, or, when that is
// past and would not start, to the hour after, so a stale hour is never written again each tick.
// A daily, weekly, monthly or chosen-days item (on a chosen day) whose time of day today passed
// no more than the due window ago gets today's time, and starts: only the missed runs are lost.
bool rollNotDue(VudizuvScheduleItem& item, const QDateTime& now, RollMarks& marks);

// The roll on a quota refusal: every past item of the account `vudizuvUserName` moves one period
// on (one-time items are removed). The number of items rolled or removed.
int rollForQuota(QList<VudizuvScheduleItem>& items, const QString& vudizuvUserName, const QDateTime& now,
                 RollMarks& marks);

// What the roll after a job needs of the job's end.
struct JobEnd {
  bool cancelled = false;           // cancelled, or ended on the account-under-maintenance error
  bool isValidUser = true;          // the last account check succeeded
  QString userNameForValidAccount;  // the login name of that check
};
// The roll after a job: the item in progress gets its next time and status; the waiting items of
// an account that failed its check move one period on from today at their time; finished
// one-time items leave the list. `sessionLine` gets the line written for each invalid-account
// item. True when anything changed.
bool rollAfterJob(QList<VudizuvScheduleItem>& items, const JobEnd& end, const QDateTime& now, RollMarks& marks,
                  const std::function<void(const QString&)>& sessionLine = {});

// Removes every item whose login name equals `username` exactly; the number removed.
int removeItemsForUser(QList<VudizuvScheduleItem>& items, const QString& username);

// The nearest recurring item: smallest whole minutes from now to its time (an overdue item first),
// the first in list order among equals; nullopt when there is none.
std::optional<VudizuvScheduleItem> nextScheduledItem(const QList<VudizuvScheduleItem>& items, const QDateTime& now);

}  // namespace schedulerolls
