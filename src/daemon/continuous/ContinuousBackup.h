#pragma once
// Continuous backup: at a fixed interval, the files of the signed-in TAV account's backup set
// that changed since the last pass are handed to the ordinary scheduled-backup run.
//
// initializeCDP() (the daemon's 5-second tick) reads the account's settings and starts, restarts
// or stops the file-system watcher and the pass timer; the watcher's thread only pushes changed
// paths onto a guarded queue (fileChanged); each timer tick runs a pass (startCDPBackup) on the
// main thread, which drains the queue, keeps the files that may be sent, checks the account and
// starts the run through the launch. Everything but fileChanged runs on the main thread.
#include "daemon/continuous/FSWatcher.h"
#include "daemon/continuous/SafeArray.h"
#include "daemon/job/JobState.h"
#include "daemon/system/DaemonContext.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class DaemonLife;
class JobStatusFiles;
class QuotaFile;
namespace engines {
class RunControl;
}
namespace launch {
class JobStart;
}
namespace platform {
class ClockTimer;
}
namespace schedule {
class AccountService;
}

class ContinuousBackup {
 public:
  // What a pass hands to the run.
  struct Pass {
    QString account;       // the brand's account name
    QString executorPath;  // the TAV tool
    QString portArgument;  // "--port=443"
    QString sessionFile;   // the pass's session log
    QStringList paths;     // the changed files, without the size pass
  };

  // The parts a pass works with: `context` gives the account's application files and takes the
  // pass's account names; `state` is the job's: a pass takes the daemon only when no job is in
  // hand, marks itself there while it runs and leaves its job, transfer tool and bandwidth files
  // there; `launch` runs the ordinary scheduled-backup start of the pass's files; `run` is asked
  // to stop a pass when its account is backed up from elsewhere; `accounts` checks the account;
  // `status` says whether the main application backs the account up; `quota` is the account's
  // quota file; `life` ends the daemon and guards a pass as the daemon's other ticks are.
  struct Parts {
    DaemonContext& context;
    JobState& state;
    launch::JobStart& launch;
    engines::RunControl& run;
    schedule::AccountService& accounts;
    JobStatusFiles& status;
    const QuotaFile& quota;
    DaemonLife& life;
  };

  explicit ContinuousBackup(const Parts& parts);
  ~ContinuousBackup();

  void initializeCDP();
  void stopCDP();
  void startCDPBackup();
  // A change the watcher saw, on the watcher's thread: its paths are queued for the next pass.
  void fileChanged(const FSData& data);

  // The paths of `paths` that are files of at most 524,288,000 bytes (links followed), in order.
  static QStringList filterBackupSetForCDP(const QStringList& paths);
  // The ordinary start of a job with the pass's files, its own session log and transfer tool:
  // the job in hand as the pass's account check left it, started through `launch` without the
  // steps before the transfer.
  static void startPass(JobState& state, launch::JobStart& launch, const Pass& pass);
  // Whether a scheduled item is due 1 to 4 whole minutes from now.
  bool checkAnyScheduleJobNow();
  // The day's continuous-backup session log, started with its two lines.
  QString createLogForCDPOperation(const QString& account);
  QString cdpStateFilePathForUser(const QString& account);

  // State the tests and the controller read.
  bool isWatching() const { return watching_; }
  int timeInterval() const { return cdpPreviousTimeInterval_; }
  QString previousUser() const { return previousCDPUser_; }
  SafeArray& filesToBackup() { return filesToBackup_; }
  const QStringList& collectedFiles() const { return cdpBackupFiles_; }
  FSWatcher& watcher() { return watcher_; }

  // The largest file a pass sends.
  static constexpr qint64 kMaximumFileSize = 524288000;
  // A change is passed within one interval of its close, the pass's own preparation (the account
  // check, its session log and lists) included: the pass for the first change the queue holds is
  // due this much before that change's interval is over, when the regular tick would come later.
  static constexpr qint64 kPassLeadMs = 500;

 private:
  void startWatching(const QStringList& backupSet, int interval);
  // Queues a changed path (watcher's thread); the first one in the queue sets when the pass is due.
  void queueChange(const QString& path);
  // Brings the pass forward for a change queued now, when the next tick would be too late for it.
  void changeQueued();
  void spill(const QString& account);
  void takeSpilledFiles(const QString& account);
  void checkFailed(const QString& account, const QString& sessionFile);
  // The pass's job from the last-login dictionary: a job of its own, nothing of the last job
  // carried over but the quota server.
  void takeAccount(const QVariantMap& lastLogin);
  // The ordinary start of a job with the pass's files, its own session log and transfer tool.
  void executeBackup(const Pass& pass);
  void removeFromLoggedInList(const QString& account);
  void trace(const QString& line);

  DaemonContext& context_;
  JobState& state_;
  launch::JobStart& launch_;
  engines::RunControl& run_;
  schedule::AccountService& accounts_;
  JobStatusFiles& status_;
  const QuotaFile& quota_;
  DaemonLife& life_;
  // Hands the watcher's events to fileChanged; before the watcher, which stops first.
  FSEventFunction events_{[this](const FSData& data) { fileChanged(data); }};
  FSWatcher watcher_;
  SafeArray filesToBackup_;
  std::unique_ptr<platform::ClockTimer> cdpTimer_;
  int cdpPreviousSelectionState_ = 0;
  int cdpPreviousTimeInterval_ = 0;
  QString previousCDPUser_;
  QString lmdOfBackupSetFile_;
  QStringList cdpBackupFiles_;
  bool watching_ = false;
};
