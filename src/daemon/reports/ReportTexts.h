#pragma once
// The texts of the report after a scheduled job: the desktop message, the notification's title
// and quota figures, and the e-mail's subject and content. Pure functions of what the job left,
// so a report is built once from a snapshot and never changes while it is sent.
#include <QDateTime>
#include <QString>

namespace reports {

// "%b %d, %Y %I:%M:%S %p" and "%m/%d/%Y %I:%M:%S %p" in English.
QString longTime(const QDateTime& time);
QString shortTime(const QDateTime& time);

inline const QString kQuotaExceededText = QStringLiteral(
    "You have exceeded the allocated quota limit. For further backups you have to upgrade your account.");
inline const QString kNetworkError = QStringLiteral("network Error");
inline const QString kConnectionText = QStringLiteral(" Unable to establish connection with the server.");
inline const QString kShutdownText =
    QStringLiteral("You have selected full power shutdown option, now Mac is shutting down.");

// What decides the desktop message of a finished job.
struct DesktopFacts {
  QString message;  // the job's final text
  bool quotaExceeded = false;
  bool cancelled = false;
  bool underMaintenance = false;
  bool cutOff = false;
  QDateTime cutOffTime;
  bool stoppedAtQuota = false;
  bool emptyBackupSet = false;
  QDateTime scheduleTime;  // the item's
};
// The message the desktop notification shows; a null string for none.
QString desktopMessage(const DesktopFacts& facts);

// The sentence about the next job, from the whole days and the remaining minutes until it.
QString nextJobSentence(qint64 days, qint64 minutes, int currentYear);
// The notification's title: the sentence as the finished job's account reads it.
QString notificationTitle(const QString& sentence, bool sameAccount, const QString& nextAccount);
// 0 to 100; 0 when the total is not above 0.
int usedPercentage(double usedMB, double totalMB);

struct EmailFacts {
  bool firstBrand = true;
  QString account;  // the item's shown account name
  QString computerName;
  QDateTime scheduleTime;
  QString message;
  bool stoppedAtQuota = false;
  bool quotaExceeded = false;
  bool validUser = false;
  QDateTime startTime, finishTime;
  int total = 0, success = 0, failure = 0, inSync = 0;
  bool shutdownLine = false;
  QString errorLog;  // the scheduled-backup error log, for the "could not be backed up" text
  bool logExtract = false;
  QString sessionLogTail;  // the last 204,800 characters of the job's session log
};
QString emailContent(const EmailFacts& facts);
QString emailSubject(const QString& account, int total, int inSync, int success);

// The run text that adds the scheduled-backup error log to the e-mail.
inline const QString kSomeFilesNotBackedUp =
    QStringLiteral(" completed, one or more files could not be backed up. Please check the log file");

}  // namespace reports
