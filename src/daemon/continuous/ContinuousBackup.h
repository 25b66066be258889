#pragma once
// Continuous backup: at a fixed interval, the files of the signed-in TAV account's backup set
// that changed since the last pass are handed to the ordinary scheduled-backup run.
//
// initializeCDP() (the daemon's 5-second tick) reads the account's settings and starts, restarts
// or stops the file-system watcher and the pass timer; the watcher's thread only pushes changed
// paths onto a guarded queue (fileChanged); each timer tick runs a pass (startCDPBackup) on the
// main thread, which drains the queue, keeps the files that may be sent, checks the account and
// starts the run through the Host. Everything but fileChanged runs on the main thread.
#include "daemon/continuous/FSWatcher.h"
#include "daemon/continuous/SafeArray.h"
#include "daemon/job/JobState.h"
#include "daemon/system/DaemonContext.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace platform {
class ClockTimer;
}

class ContinuousBackup {
 public:
  // What a pass hands to the run.
  struct Pass {
    QString account;         // the brand's account name
    QString executorPath;    // the TAV tool
    QString portArgument;    // "--port=443"
    QString sessionFile;     // the pass's session log
    QStringList paths;       // the changed files, without the size pass
  };

  // What the pass asks of the daemon's controller.
  class Host {
   public:
    virtual ~Host() = default;
    virtual void cancelBackupProcess() = 0;
    // NO while the main application backs up the same account.
    virtual bool shouldExecuteBackupForUser(const QString& account) = 0;
    // The run's account fields from the last-login dictionary.
    virtual void setUserData(const QVariantMap& lastLogin) = 0;
    // The account check; its output is left in the "SchedulerLoginInfo" file.
    virtual bool isValidTavUser(const QString& account) = 0;
    // After a failed check: the account is not valid, its used quota is read from its quota file.
    virtual void accountCheckFailed(const QString& account) = 0;
    virtual void setTAVBandwidthFileForUser(const QString& account) = 0;
    // The session record's start time ("%m/%d/%Y %I:%M:%S %p").
    virtual void setOperationStartTime(const QString& time) = 0;
    // The ordinary scheduled-backup run of the pass's files (a private key is copied for the run
    // there), without the size pass.
    virtual void executeBackup(const Pass& pass) = 0;
    // Ends the daemon (it is started again from outside).
    virtual void endProcess(int status) = 0;
    // Runs a timer's work (a pass) under the guard of the daemon's other ticks.
    virtual void guarded(const std::function<void()>& work) = 0;
  };

  // `context` gives the account's application files; `state` is the job's (the launcher's): a
  // pass takes the daemon only when no job is in hand, and marks itself there while it runs.
  ContinuousBackup(DaemonContext& context, Host& host, JobState& state);
  ~ContinuousBackup();

  void initializeCDP();
  void stopCDP();
  void startCDPBackup();
  // A change the watcher saw, on the watcher's thread: its paths are queued for the next pass.
  void fileChanged(const FSData& data);

  // The paths of `paths` that are files of at most 524,288,000 bytes (links followed), in order.
  static QStringList filterBackupSetForCDP(const QStringList& paths);
  // Whether a scheduled item is due 1 to 4 whole minutes from now.
  bool checkAnyScheduleJobNow();
  // The day's continuous-backup session log, started with its two lines.
  QString createLogForCDPOperation(const QString& account);
  QString CDPStateFilePathForUser(const QString& account);

  // State the tests and the controller read.
  bool isWatching() const { return watching_; }
  int timeInterval() const { return mCDPPreviousTimeInterval; }
  QString previousUser() const { return mPreviousCDPUser; }
  SafeArray& filesToBackup() { return mFilesToBackup; }
  const QStringList& collectedFiles() const { return mCDPBackupFiles; }
  FSWatcher& watcher() { return mWatcher; }

  // The largest file a pass sends.
  static constexpr qint64 kMaximumFileSize = 524288000;

 private:
  void startWatching(const QStringList& backupSet, int interval);
  void spill(const QString& account);
  void takeSpilledFiles(const QString& account);
  void checkFailed(const QString& account, const QString& sessionFile);
  void removeFromLoggedInList(const QString& account);
  void trace(const QString& line);

  DaemonContext& context_;
  Host& host_;
  JobState& state_;
  // Hands the watcher's events to fileChanged; before the watcher, which stops first.
  FSEventFunction events_{[this](const FSData& data) { fileChanged(data); }};
  FSWatcher mWatcher;
  SafeArray mFilesToBackup;
  std::unique_ptr<platform::ClockTimer> mCDPTimer;
  int mCDPPreviousSelectionState = 0;
  int mCDPPreviousTimeInterval = 0;
  QString mPreviousCDPUser;
  QString LMDOfBackupSetFile;
  QStringList mCDPBackupFiles;
  bool watching_ = false;
};
