#pragma once
// The one state of the daemon's job in hand: the ScheduledJob value, its run book, the
// scheduler's record of it, its report's guards and where the job is. The daemon makes it before
// its parts, which take it when they are made; the launcher changes it, the other parts read it,
// and the steps of a job that the launcher hands out (the due check taking a job up, the run's
// end, a continuous pass) mark it there.
//
// The phase follows from two facts: a job is in hand (from its take-up by the due check or a
// continuous pass until it ends) and its transfer runs. A transfer can still be ending after the
// job gave the daemon up (a stop request, a cut-off), so both are kept; every "is ... running"
// question is one of the queries below. Main thread only.
#include "daemon/job/JobRecord.h"
#include "daemon/job/JobReport.h"
#include "daemon/job/RunBook.h"
#include "daemon/job/ScheduledJob.h"

#include <QString>

#include <array>

class JobState {
 public:
  enum class Phase {
    Idle,          // no job in hand, no transfer
    InHand,        // taken up: its account check and its launch, before its transfer
    Transferring,  // its transfer runs
    Ending,        // the transfer still runs after the job gave the daemon up
  };
  // How the transfer reaches the server: through the daemon's SSL tunnel or directly.
  enum class Connection { Tunnel, Direct };

  // The job in hand (the one the due check handed on, or the one its report is about) and the
  // state of its run.
  ScheduledJob job;
  RunBook run;
  // The scheduler's record of the job, which the launch, the run and the reports share: the
  // account check, the business flag, the used quota, the run's end flags, counts and record
  // flags.
  JobRecord record;
  // The once-per-job guards of the report after the job and the way the job ended.
  JobReport report;
  // The transfer tool the job runs ("" until a job or a continuous pass chose one) and, for a TAV
  // account, the two engines' bandwidth-file options.
  QString executorPath;
  std::array<QString, 2> bandwidthFiles;

  Phase phase() const {
    if (transferring_) return inHand_ ? Phase::Transferring : Phase::Ending;
    return inHand_ ? Phase::InHand : Phase::Idle;
  }
  // A job (scheduled or a continuous pass) owns the daemon.
  bool isJobInHand() const { return inHand_; }
  // Its transfer runs.
  bool isTransferring() const { return transferring_; }
  // The job is a continuous pass.
  bool isContinuousPass() const { return continuousPass_; }
  // The job is a scheduled item, rolled to its next time after the job.
  bool isScheduled() const { return scheduled_; }
  Connection connection() const { return connection_; }
  bool usesTunnel() const { return connection_ == Connection::Tunnel; }

  void setJobInHand(bool on) { inHand_ = on; }
  void setTransferring(bool on) { transferring_ = on; }
  void setContinuousPass(bool on) { continuousPass_ = on; }
  void setScheduled(bool on) { scheduled_ = on; }
  void setConnection(Connection connection) { connection_ = connection; }
  void useTunnel(bool on) { connection_ = on ? Connection::Tunnel : Connection::Direct; }

 private:
  bool inHand_ = false;
  bool transferring_ = false;
  bool continuousPass_ = false;
  bool scheduled_ = false;
  Connection connection_ = Connection::Tunnel;
};
