#pragma once
// The daemon's reporter: what the user and the service hear of scheduled jobs. After a job its
// session record goes up, the desktop notification and the e-mail report go out, the Time Machine
// attribute lists and a TAV account's thumbnails follow, a computer woken for the job goes back to
// sleep and, when the user chose it, is powered off once the report is out. Besides: the count of
// missed jobs per account with its alert and the error report sent from it, the reminder for an
// account without jobs, and the quota notes of a run.
//
// It owns the desktop reports, the e-mail sender,
// the power actions, the missed-backup alert and its form, and the thumbnails of the TAV run in
// hand. It reads the job in hand from the job's state (JobState) and the account's quota file; the
// daemon's files, console user and requests are its DaemonContext's; the two questions it asks of
// the other parts (the quota as the run sees it, the next job) are functions it is given, and what
// they are to do after a report it signals. Main thread only.
#include "common/schedules/VudizuvScheduleItem.h"
#include "daemon/job/JobReport.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class BackupFailureWindow;
class DaemonContext;
class JobState;
class QuotaFile;
class DisplayController;
class EmailSender;
class ErrorReportFormWindow;
class ThumbnailController;
class ThumbnailControllerHandler;
struct URLRequest;
namespace platform {
class Error;
}

namespace reports {

class DesktopReports;
class PowerActions;

// The job a report is about, as the daemon knows it when the report is asked for.
struct JobFacts {
  // The item taken up; none for a continuous pass.
  std::optional<VudizuvScheduleItem> item;
  QDateTime scheduledAt;  // the item's time and frequency as it was taken up
  QString frequency;
  // The account's name as the user knows it (whose quota the reports look at) and the transfer
  // login, its password, server and the account's destination folder.
  QString account;
  QString login, password, serverName;
  QString destination;
  bool tav = false;
  // For a TAV account's thumbnails: its default-key state, its stored key file and the tool.
  bool defaultKey = false;
  QString privateKeyFile;
  QString executorPath;
  // The job's own session log ("" when it has none).
  QString sessionFile;

  // The scheduler's record of the job: its account check, plan and run.
  bool validUser = false;
  QDateTime startTime;
  int total = 0, success = 0, failure = 0;
  bool cancelled = false;
  bool underMaintenance = false;
  bool stoppedAtQuota = false;  // the run stopped because the quota was used up
  // The account's jobs were removed by the clean-up: no session record goes up.
  bool cleanedUp = false;
};

class Reporter : public QObject {
  Q_OBJECT

 public:
  // What the reporter asks of the system.
  struct System {
    // Power-off and suspend (logind's when null).
    std::shared_ptr<PowerActions> power;
    // Starts a program detached, with no arguments.
    std::function<bool(const QString& program)> startProgram;
    // The account's quota is used up, as the daemon sees it now (a running transfer's own figure
    // included); false when not given.
    std::function<bool(const QString& account)> quotaExceeded;
    // The next scheduled job, for the notification's title; none when not given.
    std::function<std::optional<VudizuvScheduleItem>()> nextJob;
  };

  // `context` gives the application files, the console user, the account in hand and requests;
  // `state` the job in hand (the reporter marks only its run's quota note); `quota` the account's
  // quota file.
  Reporter(DaemonContext& context, JobState& state, const QuotaFile& quota, System system);
  // Waits for the thumbnails' worker and the e-mails still under way.
  ~Reporter() override;

  // ---- the job in hand ----
  // What the reports read of the job in hand, as they are asked for.
  JobFacts jobFacts() const;
  // The reports after the job in hand with its final text (sendNotificationReports).
  void report(const QString& message);
  // A desktop notification of `message` about the job in hand's account.
  void notify(const QString& message);
  // The quota note of the job in hand's run (hardLimit: files could not be sent for it): once per
  // run, never for a business account.
  void noteQuota(bool hardLimit);
  // The job in hand's item counts a missed job (`message` "" when it counts none of its own).
  void countMissedJob(const QString& message);
  // The power-off after the job in hand, when the user chose it.
  void shutdownCheck();
  // A TAV run's backed-up file, for its thumbnails.
  void backedUpFile(const QString& path);

  // ---- after a job ----
 Q_SIGNALS:
  // The job's report is going out with `message`: the run's record is due (not for "  " or after
  // the clean-up); the scheduler uploads it, once per run.
  void sessionRecordDue(const QString& message);
  // The job's reports went out: the attribute lists of its Time Machine folders are due (the
  // launcher uploads them).
  void attributeListsDue();

 public:
  // The reports after a job with its final text: the record's upload (not for "  " or after the
  // clean-up), then once per job the desktop notification, the e-mail, the attribute lists, the
  // thumbnails and the sleep of a woken computer. Virtual so that tests of the run can watch.
  virtual void sendNotificationReports(const JobFacts& job, const QString& message);
  // The notification dictionary of `message` for the finished job of `account`: the quota and
  // the next job.
  QVariantMap notificationInfoForMessage(const QString& message, const QString& account);
  // Shown unless nobody is at the screen or a continuous pass runs.
  virtual void showDesktopNotification(const QVariantMap& info);
  // The power-off after scheduled jobs, when the user chose it and no continuous pass runs.
  void checkForSystemShutdown(const JobFacts& job);
  // The note that the quota is used up (or, with `hardLimit`, that files could not be sent for
  // it): in the session log and reported. The run gives it once.
  void quotaNote(const JobFacts& job, bool hardLimit);
  // The notification's "Upgrade" and "View Logs".
  void upgradeAccount();
  void didClickViewLogs();
  DisplayController& notificationDisplayController();

  // ---- a TAV run's thumbnails ----
  // Each backed-up file is offered while the run goes on (`destination` "" for none); at its end
  // the images' thumbnails are made and uploaded with the account's details on a worker thread.
  void offerForThumbnail(const QString& path, const QString& destination);
  virtual void generateAndBackupThumbnails(const QVariantMap& userDetails);

  // ---- missed backups ----
  // The item's account counts one more missed job (from the second day of misses on).
  virtual void writeBackupFailureCountToFile(const VudizuvScheduleItem& item, const QString& message);
  // The alert once the count or the days since the first miss reach the user's threshold.
  virtual void checkBackupFailureNotification(const VudizuvScheduleItem& item);
  void resetBackupFailureCount(const VudizuvScheduleItem& item);
  // The reminder for an account without jobs.
  void displayNoScheduledJobsAlert(const QString& name);
  bool isScheduleExistForBackupFailedUser(const QString& accountName);
  // The alert's link: the monitor opens the account's schedules.
  void viewScheduleDetails(const QString& accountName);
  // The missed-backup alert and its error report form (made on first use).
  BackupFailureWindow& backupFailureWindow();
  ErrorReportFormWindow& errorReportWindow();
  void sendErrorReportFromFailureMessage();
  // The form's send button: checks the form (alerts for what is missing) and sends the report.
  void sendErrorReport();
  // Sends the form's report; false (after the alert) when it could not be sent.
  bool sendError();

 private:
  void sendEmailReport(const JobFacts& job, const QString& message);
  // Powers the computer off once the job's report is out (at most `checksLeft` more looks, half
  // a second apart, at an e-mail still on its way).
  void powerOffAfterTheReport(int checksLeft);
  PowerActions& powerActions();
  DesktopReports& desktopReports();
  void initializeBackupFailureWindowDetails(const QString& account, const QString& mainText);

  DaemonContext& context_;
  JobState& state_;
  const QuotaFile& quota_;
  System system_;
  // The job's once-per-job report record (the job state's).
  JobReport& report_;
  std::unique_ptr<DesktopReports> desktopReports_;
  std::unique_ptr<EmailSender> emailSender_;
  std::unique_ptr<BackupFailureWindow> backupFailMsgWindow_;
  std::unique_ptr<ErrorReportFormWindow> sendErrReportWindow_;
  QString backupFailedUserName_;
  // The current TAV run's thumbnails, released once their upload has finished (the release goes
  // after the thumbnails, which wait for their worker when they are destroyed).
  std::unique_ptr<ThumbnailControllerHandler> thumbnailsRelease_;
  std::unique_ptr<ThumbnailController> thumbnails_;
};

}  // namespace reports
