#pragma once
// What the due check asks of the launch as it takes a job up: the account's machine folder and
// cut-off time, then the job's start, at once or (while a continuous pass still runs) after a
// delay. The launcher answers it; the scheduler's tests give a double.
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
};

}  // namespace launch
