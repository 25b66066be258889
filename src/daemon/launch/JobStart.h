#pragma once
// What the due check and a continuous pass ask of the launch as they take a job up: the account's
// machine folder and cut-off time, then the job's start, at once or (while a continuous pass
// still runs) after a delay, or (a pass's own job, whose files are in the run book) its start
// without the steps before the transfer. The launcher answers it; the scheduler's tests give a double.
#include "daemon/job/ScheduledJob.h"

#include <QString>

namespace launch {

class JobStart {
 public:
  virtual ~JobStart() = default;
  // The machine folder of the account's multiple-Mac backup ("/" without one).
  virtual QString destinationFor(const QString& account) = 0;
  // The account's cut-off time into `job`, when it has one switched on.
  virtual void readCutOff(ScheduledJob& job) const = 0;
  virtual void startProcessForUser(const ScheduledJob& job) = 0;
  virtual void startBackupProcessAfterDelay(const ScheduledJob& job) = 0;
  // `job` becomes the job in hand, its transfer is prepared and the backup set handed on.
  virtual void executeBackup(const ScheduledJob& job) = 0;
};

}  // namespace launch
