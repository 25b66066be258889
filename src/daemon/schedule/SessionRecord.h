#pragma once
// The record of one scheduled or continuous run that the daemon uploads to the account's log
// folder on the server: its status word, its content lines and the remote folder it goes to.
#include <QDateTime>
#include <QString>

namespace sessionrecord {

// What the record tells of a run.
struct RunFacts {
  QString message;  // the run's final status text
  bool continuous = false;
  QString user;
  QString startTime;  // "%m/%d/%Y %I:%M:%S %p"
  QDateTime now;
  QString computerName;
  int totalFiles = 0, backedUp = 0, failed = 0;
  bool stoppedAtQuota = false;  // the run was stopped because the quota was used up
  bool quotaExceeded = false;
  int grade = 0;  // 0, 1 or 2 by the share of failed files
  QString lpath;  // the message file's name, or empty
};

// "Failure" when the message names a failed or refused run, else the grade's word:
// "Success", "Success*", "Failure".
QString statusWord(const QString& message, int grade);
// The whole record text.
QString recordText(const RunFacts& run);
// The remote folder: the multiple-Mac folder, else the computer's folder name, without a
// trailing "_MAC".
QString remoteFolder(const QString& multipleMacFolder, const QString& computerFolder);

}  // namespace sessionrecord
