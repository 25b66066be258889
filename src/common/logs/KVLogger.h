#pragma once
// Trace logs (one per program) and session logs (one per operation).
//
//   levelled line: "<level word> : <date> : <message> \n"   (session logs, logMsg)
//   trace line:    "<date> : <message> \n"
//
// The date is local time as "Wed Dec 09 2026 08:37 AM". Before a line is written, the account
// name handed to the transfer tool is replaced by the name the user signed in with (ignoring
// case), and under the first brand "::derivud" becomes "::vudizuv" (ignoring case).
//
// A line is written at once, after the lines the buffered logger (KVBackupProgressLogger) still
// holds for the same file, so each file gets its lines in the order they were written.
#include <QString>

// Appends `text` as UTF-8 to the file at `path` (created owner-only when missing). Does
// nothing for a null path or a null or empty text; failures are silent.
void writeToFile(const QString& path, const QString& text);
// Opens the file for appending, creating it when missing, and writes nothing.
void flushFileData(const QString& path);
// The first byte of the file; 0 when it cannot be read.
char readFile(const QString& path);

enum KVLogLevel { KVLogInformation = 0, KVLogSuccess = 1, KVLogError = 2, KVLogWarning = 3 };

class KVLogger {
 public:
  static void logMsg(const QString& message, int level, const QString& path);
  static void logInfoToFile(const QString& path, const QString& message);
  static void logSuccessToFile(const QString& path, const QString& message);
  static void logErrorToFile(const QString& path, const QString& message);
  static void logWarningToFile(const QString& path, const QString& message);

  static void writeSessionLog(const QString& message, const QString& path);
  static void logDerivudSession(const QString& message);  // "InteractiveSessionLog"
  static void logDaemonSession(const QString& message);   // "ScheduledBackupLog"

  static void logDaemonTrace(const QString& message);
  static void logMonitorTrace(const QString& message);
  static void logInteractiveTrace(const QString& message);

  // The session-log file name of an operation: "Backup 12-09-2026-14-05-09" for code 1 at that
  // time; "" for code 0 and codes above 11.
  static QString constructSessionFileNameForOperation(int operation);

  // The file's UTF-8 text, only its last 20,480 characters when it is longer; "" when it
  // cannot be read.
  static QString getUTT8StringFromFile(const QString& path);

  static void clearErrorLogForScheduledBackup();
  static void writeErrorMessageForScheduledBackup(const QString& message);
  static QString getErrorLogContentForScheduledBackup();
  static QString errorLogPath();

  static QString mappedUserName();
  static QString actualUserName();

  // Line building shared with the buffered logger.
  static QString levelledLine(const QString& message, int level);
  static QString traceLine(const QString& message);
  static QString substituteNames(QString line);
  static QString logDate();

  static constexpr int kTailLength = 20480;
};
