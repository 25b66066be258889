#pragma once
// The figures that close a transfer run: its grade (0 success, 1 success with a few failures,
// 2 failure), the message that grade gives, the count lines of the session log, and the parts of
// the run's report record (the record the service's web site shows). Pure functions, shared by
// the main application and the daemon.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace run {

// The session log's closing line of a backup that ran to its end with files that failed (the
// "Error:" lines above it name them); one that had none closes with "Successfully completed backup".
inline const QString kCompletedWithErrorsLine = QStringLiteral("Backup completed with errors");

// 0 when no file failed, 1 when the failed share of failed plus transferred files is at most
// 5 %, 2 above that.
int findOperationStatus(int failureCount, int successCount);

// The end-report message of a run by its grade: "<operation> completed successfully.",
// "<operation> completed successfully*." or "<operation> failed." (operation e.g.
// "Interactive backup").
QString operationStatusMessage(const QString& operation, int grade);

// What the count lines of a run are made from. The counts are corrected in place (negative
// counts to 0, no more transferred than considered, failures that the other counts explain
// away), and the corrected counts are the run's from then on.
struct TransferCounts {
  bool restore = false;
  int total = 0;               // files considered
  int success = 0;             // files transferred
  int failure = 0;             // files not transferred
  int verificationFailed = 0;  // "failed verification -- update retained"
  int inSync = 0;              // files found in sync
  bool enumerationComplete = false;
  bool maintenance = false;
  bool fileExcluded = false;  // some chosen items were excluded by the exclusion rules
  QStringList skippedFiles;   // files inside bundles left out of the backup
  // The bandwidth-throttle values (in use, not in use) when the throttle is enabled.
  std::optional<std::pair<QString, QString>> bandwidth;
  // The daemon's summary of a scheduled job: the failure count is only recomputed before its
  // line, and that line ends at "file(s)".
  bool scheduledJob = false;
};

// One count line: the session log's text and the run's session file's text (they differ in the
// blanks before "file(s)" of a backup's lines).
struct CountLine {
  QString log;
  QString file;
};

QList<CountLine> fileTransferCountLines(TransferCounts& counts);

// The count lines of a report record's content, each only when its number is above 0; the
// in-sync line is left out of a report whose message mentions "canceled".
QString reportCountLines(bool restore, int total, int success, int failure, const QString& message);

// The message a report record tells: " Unable to establish connection with the server." for
// "network Error", else the message itself.
QString reportMessage(const QString& message);
// A report record's status: "Failure" when `message` holds one of `failureWords`, else the
// grade's word: "Success", "Success*" or "Failure".
QString reportStatus(const QString& message, int grade, const QStringList& failureWords);
// A time in a report record's content: "MM/dd/yyyy hh:mm:ss AP", in English.
QString reportTime(const QDateTime& time);
// The opening of a report record's content: user, computer, message, and the operation's start
// and end, each ended by "!!!".
QString reportHeading(const QString& userName, const QString& computerName, const QString& message,
                      const QString& operation, const QString& start, const QString& end);
// The whole content of the record of a run stopped because the quota was used up.
QString reportQuotaContent();

}  // namespace run
