#pragma once
// What the scheduler shares with the launch, the run and the reports: the last account check,
// the business flag, the account-move flag, the used quota, the run's end flags, counts and
// record flags. The job itself travels as a ScheduledJob; what only the scheduler keeps is its
// own (Scheduler::Memory).
#include "common/schedules/VudizuvScheduleItem.h"

#include <QDateTime>
#include <QString>

#include <optional>

struct JobRecord {
  // The last account check and the login name it was made for, and whether its plan is a
  // business one.
  bool isValidUser = false;
  bool mIsBusinessUser = false;
  QString userNameForValidAccount;

  // The tool said the account moved: the next hourly look-up is made however recent the last.
  bool specialErrorOnAccountMove = false;

  // The used quota (megabytes) as the due check last read it.
  double mUsedQuota = 0;

  // The run ended cancelled, or on the account-under-maintenance error.
  bool mIsBackupCancel = false;
  bool mAccountUnderMaintenanceErrFlag = false;

  // The run's record: built once per run, never after the clean-up of a cancelled account.
  bool mUploadSessionLogCalledOnce = false;
  bool isCleanUpCalledOnce = false;
  QDateTime scheduleStartTime;
  int mSuccessCount = 0, mFailureCount = 0, mTotalFileCount = 0;
  // A job taken up starts with no files counted.
  void resetCounts() { mSuccessCount = mFailureCount = mTotalFileCount = 0; }
  // A new run gets a record of its own.
  void newRecord() { mUploadSessionLogCalledOnce = isCleanUpCalledOnce = false; }
  // The cancel and maintenance stops have been acted on: they no longer hold.
  void clearStops() { mIsBackupCancel = mAccountUnderMaintenanceErrFlag = false; }
  bool bNoBackup2GBLimit = false;  // the run stopped because the quota was used up
};
