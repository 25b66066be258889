#pragma once
// What the service says of a job's account before the job starts: the account check, the look-up
// of the account's servers, the refresh of its quota and the check before a continuous pass. The scheduler's own
// answers run the transfer tool in check mode and send the service's requests; a test gives a fake, or wraps the
// scheduler's own to answer some questions itself.
#include "daemon/job/ScheduledJob.h"

#include <QString>

namespace schedule {

class AccountService {
 public:
  virtual ~AccountService() = default;
  // Whether the account signs in: the transfer tool in check mode (up to 6 attempts, the servers
  // looked up again after a failed one); the servers learned go into `job`.
  virtual bool checkAccount(const QString& login, ScheduledJob& job) = 0;
  // The account's servers from the service into `job`; false for a refused or unreachable account.
  virtual bool lookUpAccount(const QString& login, const QString& password, ScheduledJob& job) = 0;
  // The account's total quota asked again when little is left, and recalculated without one.
  virtual void refreshQuota(const ScheduledJob& job) = 0;
  // The check before a continuous pass of `job`: its transfer server into `job`; false when the
  // account has none.
  virtual bool checkContinuousAccount(ScheduledJob& job) = 0;
};

}  // namespace schedule
