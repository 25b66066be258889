#pragma once
// What the report after a scheduled job reads besides the job's counts: the once-per-job
// guards and the way the job ended. The parts that start and end a job set these.
#include <QDateTime>

struct JobReport {
  bool mSentOnce = false;     // the reports of this job were sent; cleared when a job is taken up
  bool memailNotify = false;  // an e-mail may be sent for this job; set at launch, cleared after it
  bool isFailureMessage = false;
  bool isBackupSetNil = false;
  bool mIsCutoffBackup = false;
  QDateTime cutOffTime;
  int mFileInSyncCount = 0;
  QDateTime scheduleFinishTime;
  bool mIsShuttingDown = false;    // the job's end asked for the power-off check
  bool mDidMachineWakeUp = false;  // the daemon woke the computer for this job
};
