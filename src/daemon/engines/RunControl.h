#pragma once
// What the launch, the due check and a continuous pass ask of the scheduled run: the hand-off of
// a job's backup set, its engines and their retries, the stop of a run, the quota as the run sees
// it, the run's files and the job's log-out line. The scheduled run answers it; tests give a
// double. Main thread only.
#include "daemon/job/ScheduledJob.h"

#include <QString>
#include <QStringList>

class VudizuvProcessLib;

namespace engines {

class RunControl {
 public:
  virtual ~RunControl() = default;
  // The hand-off of `job`'s backup set: the run prepared for the job, the list writer started.
  virtual void handOff(const ScheduledJob& job, const QStringList& paths) = 0;
  // Engine 1 or 2 (null for another number).
  virtual VudizuvProcessLib* engine(int number) = 0;
  // Both engines' retry counts to 0 and their retry flags off; whether either engine has one.
  virtual void resetRetries() = 0;
  virtual bool anyRetries() = 0;
  // A stop request from `sender` ("CDP" for a continuous pass, "" for the daemon itself).
  virtual void cancel(const QString& sender) = 0;
  // The account's quota is used up: the run's own figure while its transfer runs, else the job's.
  virtual bool quotaExceededFor(const QString& account) = 0;
  // The job's folder of chunk lists and progress files goes.
  virtual void removeRunFiles() = 0;
  // "<account> has logged out" in the session logs, once per job.
  virtual void writeLogoutLine() = 0;
};

}  // namespace engines
