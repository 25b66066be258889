#pragma once
// What the scheduler keeps from one due check to the next: the last account check, the server
// look-up times, the quota refresh bookkeeping, the run's counts and the times the due check's
// rolls kept. The job itself travels as a ScheduledJob.
#include "common/schedules/VudizuvScheduleItem.h"
#include "daemon/schedule/ScheduleRolls.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>

struct ScheduleJob {
  // The last account check and the login name it was made for, and whether its plan is a
  // business one.
  bool isValidUser = false;
  bool mIsBusinessUser = false;
  QString userNameForValidAccount;

  // When each account's servers were last looked up: after a failed check or a network error
  // (hourly rule), and for TAV accounts before their jobs (daily rule).
  QHash<QString, QDateTime> lookUpTimes, dailyLookUpTimes;
  // A server look-up was made for the job in hand (at most one per job).
  bool mScriptCall = false;
  // The tool said the account moved: the next hourly look-up is made however recent the last.
  bool specialErrorOnAccountMove = false;

  // The background quota refresh: the account and time of the last one.
  QString lastUser;
  QDateTime previousJobExecutedTime;
  double mUsedQuota = 0;
  bool isQuotaExceededDisplayOnce = false;

  // The run ended cancelled, or on the account-under-maintenance error.
  bool mIsBackupCancel = false;
  bool mAccountUnderMaintananceErrFlag = false;

  // The run's record: built once per run, never after the clean-up of a cancelled account.
  bool mUploadSessionLogCalledOnce = false;
  bool isCleanUpCalledOnce = false;
  QDateTime scheduleStartTime;
  int mSuccessCount = 0, mFailureCount = 0, mTotalFileCount = 0;
  bool bNoBackup2GBLimit = false;  // the run stopped because the quota was used up

  // A due check is in hand: its requests run the event loop, and the tick then must not start a
  // second one.
  bool dueCheckInHand = false;

  // When the due check asked a running continuous pass to stop for a due job.
  QDateTime continuousCancelAskedAt;

  schedulerolls::RollMarks marks;
};
