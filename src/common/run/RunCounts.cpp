/*
 * Turns the file counts of a finished run into a grade, a closing message and the text lines of
 * its log and report. The grade of findOperationStatus is what operationStatusMessage and
 * reportStatus put into words, so 0, 1 and anything else must mean the same in all three. No state
 * is kept between calls, but fileTransferCountLines corrects the counts in the caller's struct, so
 * code that reads them afterwards gets different numbers from code that reads them before. The
 * report functions build plain strings in which "!!!" stands between the parts.
 */
#include "common/run/RunCounts.h"

#include "common/text/KVLocalizedString.h"

#include <QLocale>

#include <algorithm>

namespace run {

int findOperationStatus(int failureCount, int successCount) {
  double share = 0;
  // The test for a failure also keeps a run with both counts at 0 from dividing by zero; it grades
  // 0.
  if (failureCount > 0) share = double(failureCount) * 100.0 / double(failureCount + successCount);
  if (share <= 0) return 0;
  return share <= 5.0 ? 1 : 2;
}

QString operationStatusMessage(const QString& operation, int grade) {
  switch (grade) {
    case 0:
      return operation + QStringLiteral(" completed successfully.");
    case 1:
      return operation + QStringLiteral(" completed successfully*.");
    default:
      return operation + QStringLiteral(" failed.");
  }
}

// The order of the corrections matters: clamping comes first, then the failure reset, then the
// verification failures, and the lines are built from the results.
QList<CountLine> fileTransferCountLines(TransferCounts& c) {
  c.success = std::max(c.success, 0);
  c.total = std::max(c.total, 0);
  c.failure = std::max(c.failure, 0);
  c.inSync = std::max(c.inSync, 0);
  c.success = std::min(c.success, c.total);
  // Outside a scheduled job, failures are dropped when the other counts already explain the total:
  // with total 10, in sync 4 and success 6, a failure count of 2 becomes 0. A scheduled job keeps
  // its count.
  if (!c.scheduledJob &&
      ((c.failure > 0 && (c.total == c.inSync || c.total == c.success)) || c.inSync + c.success == c.total))
    c.failure = 0;
  // Done after the reset above, which still counts these files as successes. Success 6 with 2
  // failed verifications becomes 4; a larger number than success is not subtracted, so success
  // can't turn negative here.
  if (c.success >= c.verificationFailed) c.success -= c.verificationFailed;

  QList<CountLine> lines;
  // A CountLine carries two wordings of one line; this helper is for lines whose wordings are the
  // same.
  const auto both = [&](const QString& text) { lines.append({text, text}); };
  if (c.restore) {
    if (c.enumerationComplete) both(QStringLiteral("Number of files considered for restore: %1  file(s)").arg(c.total));
    if (c.success > 0 && c.success <= c.total)
      both(QStringLiteral("Number of files restored: %1  file(s)").arg(c.success));
  } else {
    if (c.verificationFailed > 0)
      both(QStringLiteral("Note: Backup of one or more files has failed due to \"failed verification -- update "
                          "retained\" error. This indicates that copies of these files are not present in your "
                          "account."));
    if (c.enumerationComplete)
      lines.append({QStringLiteral("Number of files considered for backup: %1 file(s)").arg(c.total),
                    QStringLiteral("Number of files considered for backup: %1  file(s)").arg(c.total)});
    if (c.success > 0 && c.success <= c.total)
      lines.append({QStringLiteral("Number of files backed up: %1").arg(c.success),
                    QStringLiteral("Number of files backed up: %1  file(s)").arg(c.success)});
  }
  // The reported number is what the total leaves over, not the count passed in: total 100, in sync
  // 70 and success 25 give 5 even if 3 failures were counted. A count above the total is neither
  // recomputed nor shown.
  if (c.failure > 0 && c.failure <= c.total && !c.maintenance) {
    // Never below 0: a count line shows no negative number, and the report reads it after.
    c.failure = std::max(0, c.total - c.inSync - c.success);
    if (c.failure > 0 && c.scheduledJob)
      both(QStringLiteral("Number of files not transferred: %1  file(s)").arg(c.failure));
    else if (c.failure > 0)
      both(QStringLiteral("Number of files not transferred: %1  file(s). For details check the 'Error:' message in "
                          "the log messages.")
               .arg(c.failure));
  }
  // Unlike the other counts, this one is shown at 0 too.
  if (!c.restore && c.inSync <= c.total && !c.maintenance)
    both(QStringLiteral("Number of files found to be in sync: %1  file(s)").arg(c.inSync));
  if (!c.skippedFiles.isEmpty())
    // The text names the brand's own words for such files (its string table).
    both(localizedString(QStringLiteral(
             "Some files inside the bundle/file package have not been considered for backup. It could be "
             "because the files are Mac OS X files or are hidden or the file names contain special "
             "characters. We recommend that you compress (zip) the entire bundle/file package and try "
             "backup. Refer below for details.")) +
         QLatin1Char('\n') + c.skippedFiles.join(u'\n'));
  // The skipped files above are listed for a restore as well; exclusions and bandwidth concern
  // backups only.
  if (c.restore) return lines;
  if (c.fileExcluded)
    both(QStringLiteral("Some of the files/folders selected for backup may have been excluded from the operation. To "
                        "view the excluded files/folders, click the 'Preferences' window on the main screen of the "
                        "application."));
  if (c.bandwidth)
    both(QStringLiteral("Bandwidth throttle value - When system is in use: %1; When system is not in use: %2")
             .arg(c.bandwidth->first, c.bandwidth->second));
  return lines;
}

QString reportCountLines(bool restore, int total, int success, int failure, const QString& message) {
  QString text;
  if (total > 0)
    text += QStringLiteral("Number of files considered for %1: %2 file(s)!!!")
                .arg(restore ? QStringLiteral("restore") : QStringLiteral("backup"))
                .arg(total);
  if (success > 0)
    text += QStringLiteral("Number of files %1 now: %2 file(s)!!!")
                .arg(restore ? QStringLiteral("restored") : QStringLiteral("backed up"))
                .arg(success);
  if (failure > 0) text += QStringLiteral("Number of files not transferred: %1  file(s)").arg(failure);
  // Derived, not passed in: total 10, success 6 and failure 1 leave 3. After a cancel the
  // remainder may include files never reached, so the line is left out; the match is
  // case-sensitive and needs this spelling.
  const int inSync = std::max(0, total - (success + failure));
  if (inSync > 0 && !message.contains(QLatin1String("canceled")))
    text += QStringLiteral("Number of files found to be in sync: %1 file(s).!!!").arg(inSync);
  return text;
}

// Only this exact text is replaced; any other message passes unchanged.
QString reportMessage(const QString& message) {
  return message == QLatin1String("network Error") ? QStringLiteral(" Unable to establish connection with the server.")
                                                   : message;
}

// A failure word found in the message overrides even grade 0. The words must not be empty, since
// every string contains the empty one.
QString reportStatus(const QString& message, int grade, const QStringList& failureWords) {
  for (const QString& word : failureWords)
    if (message.contains(word)) return QStringLiteral("Failure");
  switch (grade) {
    case 0:
      return QStringLiteral("Success");
    case 1:
      return QStringLiteral("Success*");
    default:
      return QStringLiteral("Failure");
  }
}

QString reportTime(const QDateTime& time) {
  // The fixed English locale keeps the AM/PM mark independent of the user's language; 15:05 prints
  // as 03:05:00 PM.
  return QLocale(QLocale::English).toString(time, QStringLiteral("MM/dd/yyyy hh:mm:ss AP"));
}

QString reportHeading(const QString& userName, const QString& computerName, const QString& message,
                      const QString& operation, const QString& start, const QString& end) {
  // One arg() call fills all places in a single pass, so a "%1" inside a name or message stays as
  // it is. The operation is used twice, through %4.
  return QStringLiteral("Ref : Username - %1!!!Computer Name : %2!!!%3!!!%4 Start Time : %5!!!%4 End Time : %6!!!")
      .arg(userName, computerName, message, operation, start, end);
}

QString reportQuotaContent() {
  return QStringLiteral(
      "You have exceeded the allocated quota limit. For further backups you have to upgrade your account.");
}

}  // namespace run
