#pragma once
// What a scheduled run (ScheduledBackupRun and its ending) asks of the launch that handed its job
// on: the job's progress window, the stop at the cut-off time, the job's sizing, tunnel and
// collections, and the run's copy of a private key. The launcher gives it; tests give a double.
// What the run needs of the daemon's other parts it takes in its constructor (RunParts), and
// what the scheduler is to do after it, it signals. Main thread only.
#include <QString>

class DaemonProgressWindow;

namespace engines {

class RunHost {
 public:
  virtual ~RunHost() = default;

  // The job's progress window; null when the daemon shows none.
  virtual DaemonProgressWindow* shownProgressWindow() = 0;
  virtual void closeProgressWindow() = 0;
  // The job has ended: a pause made on it ends as a Resume writes it, unless the main
  // application's run of the account is under way and its tools read the same pause.
  virtual void endPauseOfJob() = 0;
  // The cut-off time was reached: the launch stops the transfer.
  virtual void stopForCutOff() = 0;
  // The job's sizing stops and its size helper ends.
  virtual void stopSizing() = 0;
  // The job's SSL tunnel ends.
  virtual void stopTunnel() = 0;
  // The job's sizes, collections and key copy released.
  virtual void releaseRunCollections() = 0;
  // The run's plain copy of `account`'s private key, made at the first asking ("" without one).
  virtual QString runKeyFile(const QString& account) = 0;
};

}  // namespace engines
