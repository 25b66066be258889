#include "daemon/schedule/SessionRecord.h"

#include "common/network/OnlineLogController.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>

namespace sessionrecord {

namespace {

QString text(const char* latin1) { return QString::fromLatin1(latin1); }

const QStringList& failureWords() {
  static const QStringList words = {
      text("canceled"),
      text("Connection Failed"),
      text("under maintenance"),
      text("Quota Exceeded"),
      text("exceeded the allocated quota limit"),
      text("Unable to establish connection"),
      text("interactive backup is in progress"),
      text("Download and install the latest version"),
      text("there are no items found in the Backup set"),
      text("Backup set file could not be read"),
      text("Backup stopped due to cut-off time"),
  };
  return words;
}

const char* const kTimeFormat = "MM/dd/yyyy hh:mm:ss AP";

}  // namespace

QString effectiveMessage(const QString& message) {
  return message == QLatin1String("network Error") ? text(" Unable to establish connection with the server.") : message;
}

QString statusWord(const QString& message, int grade) {
  for (const QString& word : failureWords())
    if (message.contains(word)) return text("Failure");
  switch (grade) {
    case 0:
      return text("Success");
    case 1:
      return text("Success*");
    default:
      return text("Failure");
  }
}

QString recordText(const RunFacts& run) {
  const QString message = effectiveMessage(run.message);
  QString content;
  bool hasContent = true;
  if (run.stoppedAtQuota && run.quotaExceeded) {
    content =
        text("You have exceeded the allocated quota limit. For further backups you have to upgrade your account.");
  } else if (!run.quotaExceeded) {
    QString statusLine = message;
    if (message == QLatin1String("Completed Successfully"))
      statusLine = run.continuous ? text("Continuous backup completed successfully")
                                  : text("Scheduled job completed successfully");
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
      run.now.toString(text("yyyy-MM-dd HH:mm:ss")), run.user, statusWord(message, run.grade), content,
      run.continuous ? text("Continuous Backup") : text("Schedule Backup"),
      run.lpath.isEmpty() ? text("No File") : run.lpath);
  // A run stopped by a used-up quota that the run itself did not stop has no content element.
  if (!hasContent) record.remove(text("<content></content>"));
  return record;
}

QString remoteFolder(const QString& multipleMacFolder, const QString& computerFolder) {
  QString folder = multipleMacFolder.isEmpty() ? computerFolder : multipleMacFolder;
  if (folder.endsWith(QLatin1String("_MAC"))) folder.chop(4);
  return folder;
}

}  // namespace sessionrecord
