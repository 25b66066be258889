/*
 * Turns what the edit sheet shows into changes to one job, to the user defaults and to the
 * archive. applyRow edits a job in memory only; the functions that replace or delete a job find
 * its stored counterpart by comparing it with the job as it was opened, not by position. Each
 * archive change searches and edits inside one callback run under the archive's lock. The update
 * reports success even when that callback changed nothing, so functions that must report "not
 * found" carry their own flag.
 */
#include "common/schedules/ScheduleEdit.h"

#include "common/KVUtility.h"
#include "common/schedules/ScheduleJobList.h"
#include "common/schedules/ScheduleTimes.h"
#include "platform/UserDefaults.h"

#include <algorithm>

namespace scheduleedit {

void applyRow(VudizuvScheduleItem& job, const SheetChoice& choice, const QDateTime& now) {
  using scheduletimes::weekDay;
  switch (choice.row) {
    case Row::Daily:
      job.setSelectedDaysForSchedule({});
      job.setFrequency(VudizuvScheduleItem::Daily);
      job.setScheduleTime(scheduletimes::nextscheduleDateForDailySchedule(choice.pickerTime, now));
      break;
    case Row::WeekDays:
      job.setFrequency(VudizuvScheduleItem::ChosenDays);
      // With no days taken from the picker the job keeps the days it already had. They must be
      // settled before the next line, which hands the job over to find its next run.
      if (choice.chosenDays && !choice.chosenDays->isEmpty()) job.setSelectedDaysForSchedule(*choice.chosenDays);
      if (const auto next = scheduletimes::nextScheduleTransferDate(job, choice.pickerTime, now))
        job.setScheduleTime(*next);
      break;
    case Row::Hourly:
      // The day is taken slightly ahead of now: at 23:59:30 on a Monday, 45 seconds later is
      // 00:00:15 on Tuesday, so Tuesday is stored. Neither this row nor Once sets the frequency;
      // the job's own stands.
      job.setSelectedDaysForSchedule({weekDay(now.addSecs(45))});
      job.setScheduleTime(scheduletimes::nextscheduleDateForHourlySchedule(choice.pickerDate, now));
      break;
    case Row::Once:
      // Compares the job's own setting with the row's tag, 2; on a mismatch the days stay as they
      // were too.
      if (job.scheduleTimeSettings() != int(Row::Once)) break;
      job.setSelectedDaysForSchedule({weekDay(now.addSecs(30))});
      job.setScheduleTime(now);
      break;
    case Row::Monthly:
      job.setFrequency(VudizuvScheduleItem::Monthly);
      job.setSelectedDaysForSchedule({weekDay(now.addSecs(45))});
      job.setScheduleTime(scheduletimes::monthlyScheduleDate(choice.dayOfMonth, choice.pickerTime, now));
      break;
    case Row::None:
      break;
  }
}

bool validEmailAddresses(const QString& addresses) {
  const QStringList parts = addresses.split(QLatin1Char(','));
  for (const QString& part : parts)
    if (!KVUtility::isEmailID(part)) return false;
  return true;
}

void storeAccountPreferences(const QString& account, const AccountPreferences& preferences) {
  platform::UserDefaults& defaults = platform::UserDefaults::standard();
  // Starts from the stored dictionary so that the account's other entries survive the write.
  QVariantMap dictionary = defaults.value(account).toMap();
  dictionary.insert(kEnableCutoffTimeKey, preferences.cutoffEnabled);
  dictionary.insert(kCutoffTimeKey, preferences.cutoffTime);
  defaults.setValue(account, dictionary);
  defaults.synchronize();
  // From here on the values are not per account: the last sheet saved, for whichever account,
  // decides them for all.
  defaults.setValue(kDesktopNotificationKey, preferences.desktopNotification);
  defaults.synchronize();
  defaults.setValue(kStartMissedScheduleBackupKey, preferences.startMissedBackup);
  defaults.synchronize();
}

AccountPreferences accountPreferences(const QString& account) {
  const platform::UserDefaults& defaults = platform::UserDefaults::standard();
  const QVariantMap dictionary = defaults.value(account).toMap();
  AccountPreferences preferences;
  preferences.cutoffEnabled = dictionary.value(kEnableCutoffTimeKey).toBool();
  preferences.cutoffTime = dictionary.value(kCutoffTimeKey).toDateTime();
  preferences.desktopNotification = defaults.boolValue(kDesktopNotificationKey);
  preferences.startMissedBackup = defaults.boolValue(kStartMissedScheduleBackupKey);
  return preferences;
}

bool deleteExistingJobOnEditingOnce(const QString& archivePath, const QString& vudizuvUserName,
                                    const ArchiveTrace& trace) {
  return updateArchivedFile(
      archivePath, kSchedulesKey,
      [&](QList<VudizuvScheduleItem>& jobs) {
        jobs.removeIf([&](const VudizuvScheduleItem& job) {
          return job.frequency() != VudizuvScheduleItem::Once && job.vudizuvUserName() == vudizuvUserName;
        });
      },
      trace);
}

bool checkExistenceOfOnceForSameUser(const QString& archivePath, const QString& vudizuvUserName,
                                     const ArchiveTrace& trace) {
  return updateArchivedFile(
      archivePath, kSchedulesKey,
      [&](QList<VudizuvScheduleItem>& jobs) {
        const auto isOnce = [&](const VudizuvScheduleItem& job) {
          return job.frequency() == VudizuvScheduleItem::Once && job.vudizuvUserName() == vudizuvUserName;
        };
        std::optional<VudizuvScheduleItem> kept;
        for (const VudizuvScheduleItem& job : jobs) {
          if (!isOnce(job)) continue;
          // The unchanged list is still written back and the result is true, so true does not
          // prove that a merge took place.
          if (job.status() == VudizuvScheduleItem::InProgress) return;  // leaves the list as read
          // The first once job in archive order supplies every setting but the time: with A at
          // 09:00 and B at 17:00, A remains and runs at 17:00.
          if (!kept)
            kept = job;
          else if (job.scheduleTime() > kept->scheduleTime())
            kept->setScheduleTime(job.scheduleTime());
        }
        if (!kept) return;
        jobs.removeIf(isOnce);
        jobs << *kept;
      },
      trace);
}

bool replaceEditedJob(const QString& archivePath, const VudizuvScheduleItem& edited,
                      const VudizuvScheduleItem& original, const ArchiveTrace& trace) {
  return ScheduleJobList(archivePath, trace).replace(edited, original);
}

bool replaceEditedOnceJobWithRecurring(const QString& archivePath, const VudizuvScheduleItem& edited,
                                       const VudizuvScheduleItem& original, const ArchiveTrace& trace) {
  bool replaced = false;
  const bool ok = updateArchivedFile(
      archivePath, kSchedulesKey,
      [&](QList<VudizuvScheduleItem>& jobs) {
        const auto it = std::find_if(jobs.begin(), jobs.end(), [&](const VudizuvScheduleItem& stored) {
          return ScheduleJobList::sameJob(stored, original);
        });
        if (it == jobs.end()) return;
        *it = edited;
        replaced = true;
        // An index is kept because removals invalidate the iterator. Going backwards, a removal
        // shifts only entries already visited: with the edited job at 2 of four, 3 goes, 2 is
        // passed over, then 1 and 0 may go, and the edited job ends up at 0.
        const qsizetype kept = it - jobs.begin();
        for (qsizetype i = jobs.size() - 1; i >= 0; --i)
          if (i != kept && jobs[i].frequency() != VudizuvScheduleItem::Once &&
              jobs[i].vudizuvUserName() == edited.vudizuvUserName())
            jobs.removeAt(i);
      },
      trace);
  return ok && replaced;
}

bool deleteEditedJob(const QString& archivePath, const VudizuvScheduleItem& original, const ArchiveTrace& trace) {
  bool removed = false;
  const bool ok = updateArchivedFile(
      archivePath, kSchedulesKey,
      [&](QList<VudizuvScheduleItem>& jobs) {
        for (qsizetype i = 0; i < jobs.size(); ++i) {
          if (!ScheduleJobList::sameJob(jobs[i], original)) continue;
          if (jobs[i].status() != VudizuvScheduleItem::InProgress) {
            jobs.removeAt(i);
            removed = true;
          }
          // Stops at the first match, so at most one job goes; a running match ends the search
          // with false.
          return;
        }
      },
      trace);
  return ok && removed;
}

}  // namespace scheduleedit
