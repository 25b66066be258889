#pragma once
// What the schedule edit sheet decides without widgets, shared by the main application's sheet
// and the monitor's copy: the run time and days a job gets from the chosen frequency row, the
// e-mail address check, the account preferences the sheet stores, and the two archive changes
// that follow a save (removing an account's recurring jobs, merging its once jobs). The archive
// changes are each one read-modify-write under the archive's lock, on the archive as it is on
// disk, so a status the daemon wrote since the sheet opened is kept.
#include "common/schedules/ScheduleArchive.h"
#include "common/schedules/VudizuvScheduleItem.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace scheduleedit {

// The frequency rows of the sheet's radio group. Row 0 stands for daily or chosen days by its
// title; the numbers are the rows' tags.
enum class Row { None = -1, Daily = 0, WeekDays = 5, Hourly = 1, Once = 2, Monthly = 4 };

inline const QString kDailyTitle = QStringLiteral("Daily Schedule");
inline const QString kWeekDaysTitle = QStringLiteral("Week-Day(s)");
inline const QString kHourlyTitle = QStringLiteral("Hourly Schedule");
inline const QString kMonthlyTitle = QStringLiteral("Monthly Schedule");

// Monday to Friday: the days of a chosen-days job that has none.
inline const QList<int> kWorkDays = {1, 2, 3, 4, 5};

// What the sheet shows when it saves.
struct SheetChoice {
  Row row = Row::None;
  QTime pickerTime;      // the time picker's time of day
  QDateTime pickerDate;  // the time picker's date and time
  int dayOfMonth = 1;    // the day pop-up's day
  // The days of the day picker, taken only when the sheet last saw one to six days chosen.
  std::optional<QList<int>> chosenDays;
};

// Sets `job`'s frequency, days and run time for the saved row, at `now`:
// daily: no days, frequency 2, the next daily time; chosen days: frequency 5, the picker's days
// (when taken), the next chosen day; hourly: the week day of now + 45 s, the next hourly time;
// once: the week day of now + 30 s, now; monthly: frequency 4, the week day of now + 45 s, the
// monthly time. A once row on a job that was not set to once leaves the run time alone.
void applyRow(VudizuvScheduleItem& job, const SheetChoice& choice, const QDateTime& now);

// Each ","-separated part of `addresses`, as it stands, is an e-mail address (KVUtility::isEmailID).
bool validEmailAddresses(const QString& addresses);

// The account preferences the sheet stores on save: "EnableCutoffTimeKey" and "CutoffTimeKey" in
// the account's dictionary (user defaults under `account`), and the top-level
// "DesktopNotificationKey " (trailing blank) and "StartMissedScheduleBackupKey".
struct AccountPreferences {
  bool cutoffEnabled = false;
  QDateTime cutoffTime;
  bool desktopNotification = false;
  bool startMissedBackup = false;
};
inline const QString kEnableCutoffTimeKey = QStringLiteral("EnableCutoffTimeKey");
inline const QString kCutoffTimeKey = QStringLiteral("CutoffTimeKey");
inline const QString kDesktopNotificationKey = QStringLiteral("DesktopNotificationKey ");
inline const QString kStartMissedScheduleBackupKey = QStringLiteral("StartMissedScheduleBackupKey");
void storeAccountPreferences(const QString& account, const AccountPreferences& preferences);
AccountPreferences accountPreferences(const QString& account);

// Removes every job of the account signed in as `vudizuvUserName` that is not a once job.
bool deleteExistingJobOnEditingOnce(const QString& archivePath, const QString& vudizuvUserName,
                                    const ArchiveTrace& trace = {});
// Leaves the account's once jobs as one, at the latest of their run times, appended at the end;
// writes nothing while one of them runs. False when the archive could not be changed.
bool checkExistenceOfOnceForSameUser(const QString& archivePath, const QString& vudizuvUserName,
                                     const ArchiveTrace& trace = {});
// Replaces the stored job `original` stands for (ScheduleJobList::sameJob: the job as the sheet
// opened it, wherever other programs moved it since) with `edited`. False when no stored job is
// that job any more (deleted, or started by the daemon meanwhile).
bool replaceEditedJob(const QString& archivePath, const VudizuvScheduleItem& edited,
                      const VudizuvScheduleItem& original, const ArchiveTrace& trace = {});
// A once job turned into a recurring one: in one change of the archive, every job of `edited`'s
// account that is not a once job goes and the stored job `original` stands for becomes `edited`.
// When no stored job is that job any more (another program deleted or started it), nothing is
// written and the account keeps its recurring jobs. False then, or when the archive could not be
// changed.
bool replaceEditedOnceJobWithRecurring(const QString& archivePath, const VudizuvScheduleItem& edited,
                                       const VudizuvScheduleItem& original, const ArchiveTrace& trace = {});
// Removes the stored job `original` stands for (ScheduleJobList::sameJob) unless it is running.
// False when no such job could be removed.
bool deleteEditedJob(const QString& archivePath, const VudizuvScheduleItem& original, const ArchiveTrace& trace = {});

}  // namespace scheduleedit
