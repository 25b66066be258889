/*
 * Composes the wording of the desktop notification and the report e-mail from plain facts. The
 * functions keep no state and read no clock, file or setting, so the same facts give the same
 * text. The two fixed time formats serve the longer texts: longTime() the desktop message,
 * shortTime() the e-mail.
 */
#include "daemon/reports/ReportTexts.h"

#include <QLocale>

#include <cmath>

namespace reports {
namespace {

const QString kBlankLine = QStringLiteral("        \n");  // eight blanks
const QString kSpaceLine = QStringLiteral(" \n");

}  // namespace

// The English locale is fixed, so month names and AM/PM do not follow the user's language.
QString longTime(const QDateTime& time) {
  return QLocale(QLocale::English).toString(time, QStringLiteral("MMM dd, yyyy hh:mm:ss AP"));
}

// AP switches the hours to a 12-hour clock: 14:05:09 on 7 March 2025 gives "03/07/2025 02:05:09
// PM".
QString shortTime(const QDateTime& time) {
  return QLocale(QLocale::English).toString(time, QStringLiteral("MM/dd/yyyy hh:mm:ss AP"));
}

// Several facts may be set at once and the first match wins, so an exceeded quota hides a
// cancellation and a cancellation hides the cut-off.
QString desktopMessage(const DesktopFacts& f) {
  if (f.quotaExceeded) return kQuotaExceededText;
  if (f.cancelled)
    return QStringLiteral(
        "Backup canceled!\nSome files selected for backup may not have been backed up as the operation was "
        "manually canceled, while it was underway.");
  if (f.underMaintenance) return QStringLiteral("Backup stopped!\nAccount is under maintenance. Try later.");
  if (f.cutOff) {
    // The time as the user set it, in local time, each number without a leading zero.
    const QTime t = f.cutOffTime.toLocalTime().time();
    return QStringLiteral(
               "Backup Stopped!\nSome files selected for backup may not have been backed up as the operation "
               "stopped due to cut-off time (%1:%2:%3) set by you.")
        .arg(t.hour())
        .arg(t.minute())
        .arg(t.second());
  }
  // Stopped at the quota but not marked as exceeded: there is no message text.
  if (f.stoppedAtQuota) return QString();
  if (f.emptyBackupSet) return f.message;
  return QStringLiteral("Backup for 'Backup set', scheduled at time :%1 %2").arg(longTime(f.scheduleTime), f.message);
}

// The largest unit that fits is used, and `m` counts only when `d` is below 1. With a year of
// 2023, 400 days give "1.1 year(s)"; 75 days give "2 month(s)" and 150 minutes "2 hour(s)", as
// whole division drops the rest. Zero or negative minutes mean immediately.
QString nextJobSentence(qint64 d, qint64 m, int year) {
  if (year % 4 == 0 && d > 365)
    return QString::asprintf("Your backup job will start in next %.1f year(s) ", double(float(d / 366.0)));
  if (year % 4 != 0 && d > 364)
    return QString::asprintf("Backup job will start in next %.1f year(s) ", double(float(d / 365.0)));
  if (d > 29) return QStringLiteral("Backup job will start in next %1 month(s) ").arg(d / 30);
  if (d == 1) return QStringLiteral("Backup job will start in next 1 day");
  if (d > 1) return QStringLiteral("Backup job will start in next %1 day(s)").arg(d);
  if (m == 60) return QStringLiteral("Backup job will start in next 1 hour");
  if (m > 60) return QStringLiteral("Backup job will start in next %1 hour(s)").arg(m / 60);
  if (m >= 1) return QStringLiteral("Backup job will start in next %1 minute(s)").arg(m);
  return QStringLiteral("Backup job will start immediately");
}

QString notificationTitle(const QString& sentence, bool sameAccount, const QString& nextAccount) {
  if (sameAccount) return QStringLiteral("Your %1.").arg(sentence);
  return QStringLiteral("%1 for the account '%2'.").arg(sentence, nextAccount);
}

int usedPercentage(double used, double total) {
  // Written as a negation so that a NaN total also gives 0, along with zero and negative ones.
  // Otherwise the share is rounded and held to 0 to 100: 2 of 3 gives 67, 1234 of 1000 gives 100.
  if (!(total > 0)) return 0;
  const long percent = std::lround(used / total * 100);
  return percent > 100 ? 100 : percent < 0 ? 0 : int(percent);
}

QString emailContent(const EmailFacts& f) {
  QString c;
  c += kBlankLine;
  c += (f.firstBrand ? QStringLiteral("Dear Diviviz era Zid User (%1),\n")
                     : QStringLiteral("Dear Darudor oru Var User (%1),\n"))
           .arg(f.account);
  c += kBlankLine;
  c += QStringLiteral("Computer Name : %1\n").arg(f.computerName) + u'\n';
  // Needs both flags. The quota text then takes the place of the job's message, times and file
  // counts.
  const bool quotaCase = f.stoppedAtQuota && f.quotaExceeded;
  if (quotaCase) {
    c += QStringLiteral("Backup for 'Backup set', scheduled at time : %1   \n").arg(shortTime(f.scheduleTime));
  } else {
    const QString message = f.message == kNetworkError ? kConnectionText : f.message;
    c += QStringLiteral("Backup for 'Backup set', scheduled at time : %1   %2\n")
             .arg(shortTime(f.scheduleTime), message);
    c += kBlankLine;
    // Times are shown only for a job that really started and whose user was valid.
    if (f.startTime.isValid() && f.validUser) {
      c += QStringLiteral("Backup Start Time : %1 \n").arg(shortTime(f.startTime));
      c += QStringLiteral("Backup End Time : %1 \n").arg(shortTime(f.finishTime));
    }
  }
  c += kBlankLine;
  if (quotaCase) {
    c += kQuotaExceededText;
  } else if (!f.quotaExceeded && f.validUser) {
    if (f.total != 0) c += QStringLiteral("Number of files considered for backup: %1 file(s) \n").arg(f.total);
    if (f.success != 0) c += QStringLiteral("Number of files backed up now: %1 file(s) \n").arg(f.success);
    if (f.failure != 0 && f.failure <= f.total)
      c += QStringLiteral("Number of files not transferred: %1  file(s)").arg(f.failure);
    if (f.inSync != 0) c += QStringLiteral("Number of files found to be in sync: %1  file(s) \n").arg(f.inSync);
  }
  if (f.shutdownLine) c += kShutdownText;
  c += kBlankLine + kBlankLine + QStringLiteral("Regards, \n");
  c += f.firstBrand ? QStringLiteral("Diviviz era Zid Support \n") : QStringLiteral("Darudor oru Var Support \n");
  // The error log is added only for this one outcome, recognised by the exact message text.
  if (!f.stoppedAtQuota && f.message == kSomeFilesNotBackedUp)
    c += QStringLiteral(" Error Log \n") + kSpaceLine + kSpaceLine + kSpaceLine + f.errorLog;
  c += kSpaceLine + kSpaceLine + kSpaceLine;
  if (f.logExtract) c += QStringLiteral("\n-------------- Log Extract ----------\n") + u'\n' + f.sessionLogTail + u'\n';
  return c;
}

// The counts appear only when they make sense together. With 10 files, 4 in sync and 5 backed up,
// the subject says "5 of 6"; with 7 backed up it exceeds the 6 left to do, and the plain subject
// is used.
QString emailSubject(const QString& account, int total, int inSync, int success) {
  const int toBackUp = total - inSync;
  if (success > 0 && inSync < total && success <= toBackUp)
    return QStringLiteral("Scheduled backup email notification [%1] [Backed up file(s): %2 of %3]")
        .arg(account)
        .arg(success)
        .arg(toBackUp);
  return QStringLiteral("Scheduled backup email notification [%1]").arg(account);
}

}  // namespace reports
