#pragma once
// The parts the scheduler and continuous backup work with, as their tests give them: the daemon's
// own context (application files of console user "alice" in the test's home, requests through
// the proxy settings), job state, quota file, status files, databases and a watched reporter,
// all over the test's files. Doubles stand only where a part would end the daemon, stop a
// transfer or start a job: each records what it was asked. The account service is
// AccountServiceDoubles.h's.
#include "ReporterDoubles.h"
#include "daemon/continuous/ContinuousBackup.h"
#include "daemon/database/DatabaseUpkeep.h"
#include "daemon/engines/RunControl.h"
#include "daemon/job/JobState.h"
#include "daemon/launch/JobStart.h"
#include "daemon/launch/SchedulerTunnel.h"
#include "daemon/reports/Reporter.h"
#include "daemon/schedule/Scheduler.h"
#include "daemon/system/DaemonContext.h"
#include "daemon/system/DaemonLife.h"
#include "daemon/system/JobStatusFiles.h"
#include "daemon/system/QuotaFile.h"

#include <gtest/gtest.h>

#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

namespace vztest {

// The daemon's end as a part asks for it: written down, never done. Guarded work that throws ends
// the daemon with status 0, as the daemon's own guard does.
class RecordedLife : public DaemonLife {
 public:
  void guarded(const QString&, const std::function<void()>& work) override {
    try {
      work();
    } catch (...) {
      ends << 0;
    }
  }
  void endProcess(int status) override { ends << status; }

  QList<int> ends;
};

// The scheduled run as the due check and a continuous pass meet it: the stop requests (by sender)
// and the log-out lines are written down; the quota is used up for the accounts in
// `quotaExceeded`. Neither part hands a set off, drives the engines or removes the run's files.
class RunControlDouble : public engines::RunControl {
 public:
  void handOff(const ScheduledJob&, const QStringList&) override { ADD_FAILURE() << "no hand-off expected"; }
  VudizuvProcessLib* engine(int) override {
    ADD_FAILURE() << "no engine expected";
    return nullptr;
  }
  void resetRetries() override { ADD_FAILURE() << "no retry reset expected"; }
  bool anyRetries() override {
    ADD_FAILURE() << "no retry question expected";
    return false;
  }
  void cancel(const QString& sender) override { cancels << sender; }
  bool quotaExceededFor(const QString& account) override { return quotaExceeded.contains(account); }
  void removeRunFiles() override { ADD_FAILURE() << "no run files expected"; }
  void writeLogoutLine() override { ++logoutLines; }

  QStringList quotaExceeded;
  QStringList cancels;
  int logoutLines = 0;
};

// The launch as the due check and a continuous pass meet it: the machine folder and the cut-off
// are the test's to answer (by default the job goes to "/" without one); every start is recorded,
// and `atStart` runs as a job starts.
class JobStartDouble : public launch::JobStart {
 public:
  QString destinationFor(const QString& account) override {
    return destination ? destination(account) : QStringLiteral("/");
  }
  void readCutOff(ScheduledJob& job) const override {
    if (cutOff) cutOff(job);
  }
  void startProcessForUser(const ScheduledJob& job) override {
    started << job.login + QLatin1Char(' ') + job.userAtServer;
    jobs << job;
  }
  void startBackupProcessAfterDelay(const ScheduledJob& job) override {
    delayed << job.login + QLatin1Char(' ') + job.userAtServer;
  }
  void executeBackup(const ScheduledJob& job) override {
    if (atStart) atStart(job);
    executed << job;
  }

  std::function<QString(const QString&)> destination;
  std::function<void(ScheduledJob&)> cutOff;
  std::function<void(const ScheduledJob&)> atStart;
  QStringList started, delayed;
  QList<ScheduledJob> jobs, executed;
};

// The tunnel's side of the daemon: the same application files.
class TunnelHostDouble : public launch::SchedulerTunnel::Host {
 public:
  explicit TunnelHostDouble(DaemonContext& context) : context_(context) {}
  QString pathForApplicationFile(int id) override { return context_.pathForApplicationFile(id); }

 private:
  DaemonContext& context_;
};

// The parts, made in the order they use each other. The reports are written down in `watch`, the
// job each was about in `reportedJobs`, and go no further (no e-mail, no record upload) unless a
// test lets them.
class DaemonParts {
 public:
  DaemonParts() {
    watch.reportsGoOn = false;
    watch.atReport = [this](reports::Reporter& reporter) { reportedJobs << reporter.jobFacts(); };
  }

  schedule::Scheduler::Parts scheduler() {
    return {context, state, tunnel, launches, run, reporter, quota, status, life, databases};
  }
  ContinuousBackup::Parts continuous(schedule::AccountService& accounts) {
    return {context, state, launches, run, accounts, status, quota, life};
  }

  // The console user, and the programs that run on the machine.
  QString console = QStringLiteral("alice");
  QStringList programsRunning;

  DaemonContext context{[this] { return console; }};
  JobState state;
  QuotaFile quota{context, state};
  JobStatusFiles status{context, state, [this](const QString& name) { return programsRunning.contains(name); }};
  RunControlDouble run;
  RecordedLife life;
  JobStartDouble launches;
  TunnelHostDouble tunnelHost{context};
  launch::SchedulerTunnel tunnel{tunnelHost};
  // Not started: no database is open, so no account has automatic sync on.
  daemonldb::DatabaseUpkeep databases{context, state, &DaemonContext::trace};
  ReportWatch watch;
  QList<reports::JobFacts> reportedJobs;
  QStringList programsStarted;
  // The reporter's two questions: the quota as the run sees it, and no next job.
  WatchedReporter reporter{
      context, state, quota,
      reports::Reporter::System{nullptr,
                                [this](const QString& program) {
                                  programsStarted << program;
                                  return true;
                                },
                                [this](const QString& account) { return run.quotaExceededFor(account); },
                                [] { return std::optional<VudizuvScheduleItem>(); }},
      watch};
};

}  // namespace vztest
