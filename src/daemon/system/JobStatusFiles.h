#pragma once
// The files through which the other programs see the daemon's job: the scheduler-state file (what
// the daemon does now, and the requests the main application writes into it), the
// application-status file's "Schedule" entry (and "CDP" during a continuous pass) for the job's
// account, and the daemon's own logs, trimmed when they grow. Also the question the other way
// round: whether the main application runs an interactive backup of the account. Main thread only.
#include <QString>

#include <functional>

class DaemonContext;
class JobState;

class JobStatusFiles {
 public:
  // `programRunning` answers whether a program of that name runs on the machine.
  JobStatusFiles(DaemonContext& context, const JobState& state, std::function<bool(const QString&)> programRunning);

  // Written over what the daemon acts on; a run-now request that arrived meanwhile is kept when
  // the daemon goes idle.
  void writeSchedulerState(const QString& value);
  // The job's account marked running in the application-status file, and the marks removed. A
  // removal that cannot be written (a full disk) is owed: clearOwedBackupStatus tries it again,
  // until a new job marks the file.
  bool setBackupStatus();
  bool clearBackupStatus();
  // The removal a failed clearBackupStatus owes, tried again; true when nothing is owed.
  bool clearOwedBackupStatus();
  // False only when the main application runs an interactive backup of the same account.
  bool mayBackUp(const QString& account) const;
  // The daemon's trace and logs removed once they pass their size limits.
  void cleanupLogFiles();

 private:
  DaemonContext& context_;
  const JobState& state_;
  std::function<bool(const QString&)> programRunning_;
  bool clearOwed_ = false;
};
