/*
 * Turns the facts of one finished run into the text record and picks the remote folder for it.
 * recordText normalises the message first, then uses that one text for the heading, the count
 * lines and the status word, which statusWord derives from the failure phrases and the grade. The
 * functions keep no state between calls.
 */
#include "daemon/schedule/SessionRecord.h"

#include "common/network/OnlineLogController.h"
#include "common/run/RunCounts.h"

#include <QStringList>

namespace sessionrecord {

namespace {

const QStringList& failureWords() {
  static const QStringList words = {
      QStringLiteral("canceled"),
      QStringLiteral("Connection Failed"),
      QStringLiteral("under maintenance"),
      QStringLiteral("Quota Exceeded"),
      QStringLiteral("exceeded the allocated quota limit"),
      QStringLiteral("Unable to establish connection"),
      QStringLiteral("interactive backup is in progress"),
      QStringLiteral("Download and install the latest version"),
      QStringLiteral("there are no items found in the Backup set"),
      QStringLiteral("Backup set file could not be read"),
      QStringLiteral("Backup stopped due to cut-off time"),
  };
  return words;
}

}  // namespace

QString statusWord(const QString& message, int grade) { return run::reportStatus(message, grade, failureWords()); }

QString recordText(const RunFacts& run) {
  const QString message = run::reportMessage(run.message);
  QString content;
  bool hasContent = true;
  // Three cases: both quota flags set gives the quota text; quotaExceeded false gives heading and
  // counts, even if stoppedAtQuota is true; quotaExceeded alone leaves the content out.
  if (run.stoppedAtQuota && run.quotaExceeded) {
    content = run::reportQuotaContent();
  } else if (!run.quotaExceeded) {
    QString statusLine = message;
    // Just the heading gets the longer wording; message stays unchanged because the count lines
    // and statusWord still need it.
    if (message == QLatin1String("Completed Successfully"))
      statusLine = run.continuous ? QStringLiteral("Continuous backup completed successfully")
                                  : QStringLiteral("Scheduled job completed successfully");
    content = run::reportHeading(run.user, run.computerName, statusLine, QStringLiteral("Backup"), run.startTime,
                                 run::reportTime(run.now)) +
              run::reportCountLines(false, run.totalFiles, run.backedUp, run.failed, message);
  } else {
    hasContent = false;
  }

  QString record = OnlineLogController::sessionRecord(
      run.now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), run.user, statusWord(message, run.grade), content,
      run.continuous ? QStringLiteral("Continuous Backup") : QStringLiteral("Schedule Backup"),
      run.lpath.isEmpty() ? QStringLiteral("No File") : run.lpath);
  // A run stopped by a used-up quota that the run itself did not stop has no content element.
  if (!hasContent) record.remove(QStringLiteral("<content></content>"));
  return record;
}

QString remoteFolder(const QString& multipleMacFolder, const QString& computerFolder) {
  QString folder = multipleMacFolder.isEmpty() ? computerFolder : multipleMacFolder;
  // The match is case-sensitive and drops one suffix of four characters: "X_MAC" gives "X",
  // "X_MAC_MAC" gives "X_MAC".
  if (folder.endsWith(QLatin1String("_MAC"))) folder.chop(4);
  return folder;
}

}  // namespace sessionrecord
