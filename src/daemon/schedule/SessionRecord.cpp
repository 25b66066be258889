#include "daemon/schedule/SessionRecord.h"

#include "common/network/OnlineLogController.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>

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

const char* const kTimeFormat = "MM/dd/yyyy hh:mm:ss AP";

}  // namespace

QString effectiveMessage(const QString& message) {
  return message == QLatin1String("network Error") ? QStringLiteral(" Unable to establish connection with the server.")
                                                   : message;
}

QString statusWord(const QString& message, int grade) {
  for (const QString& word : failureWords())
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

QString recordText(const RunFacts& run) {
  const QString message = effectiveMessage(run.message);
  QString content;
  bool hasContent = true;
  if (run.stoppedAtQuota && run.quotaExceeded) {
    content = QStringLiteral(
        "You have exceeded the allocated quota limit. For further backups you have to upgrade your account.");
  } else if (!run.quotaExceeded) {
    QString statusLine = message;
    if (message == QLatin1String("Completed Successfully"))
      statusLine = run.continuous ? QStringLiteral("Continuous backup completed successfully")
                                  : QStringLiteral("Scheduled job completed successfully");
    content = QStringLiteral(
                  "Ref : Username - %1!!!Computer Name : %2!!!%3!!!Backup Start Time : %4!!!Backup End Time : %5!!!")
                  .arg(run.user, run.computerName, statusLine, run.startTime,
                       QLocale(QLocale::English).toString(run.now, QString::fromLatin1(kTimeFormat)));
    if (run.totalFiles > 0)
      content += QStringLiteral("Number of files considered for backup: %1 file(s)!!!").arg(run.totalFiles);
    if (run.backedUp > 0) content += QStringLiteral("Number of files backed up now: %1 file(s)!!!").arg(run.backedUp);
    if (run.failed > 0) content += QStringLiteral("Number of files not transferred: %1  file(s)").arg(run.failed);
    const int inSync = std::max(0, run.totalFiles - (run.backedUp + run.failed));
    if (inSync > 0 && !message.contains(QLatin1String("canceled")))
      content += QStringLiteral("Number of files found to be in sync: %1 file(s).!!!").arg(inSync);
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
  if (folder.endsWith(QLatin1String("_MAC"))) folder.chop(4);
  return folder;
}

}  // namespace sessionrecord
