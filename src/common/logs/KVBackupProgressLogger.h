#pragma once
// The process-wide buffered logger: progress and trace lines of a transfer are collected and
// written in batches of about 50,000 characters, or when a caller asks (at the end of an
// operation and before the process exits). A buffer goes whole to the file the writing call
// names. Every buffer is guarded by one lock, so any thread may log.
#include <QMutex>
#include <QString>

class KVBackupProgressLogger {
 public:
  static KVBackupProgressLogger& progressLogger();

  static constexpr int kFlushThreshold = 51200;

  void logInteractiveTrace(const QString& message, bool flush);
  void logDaemonTrace(const QString& message, bool flush);
  void logDerivudSession(const QString& message, bool flush);
  void logDaemonSession(const QString& message, bool flush);
  void writeSessionLog(const QString& message, const QString& path, bool flush);
  void refreshSessionLogBuffer();
  void writeUsingMainThread();

  // Buffer sizes, for tests and diagnostics.
  int pendingInteractiveTrace() const;
  int pendingDaemonTrace() const;
  int pendingBackupSession() const;
  int pendingSession() const;

 private:
  KVBackupProgressLogger() = default;
  void sessionLine(const QString& message, const QString& pathKey, bool flush);

  mutable QMutex mutex_;
  QString mProgressedBackupFilesNames;
  QString mProgressedSessionFilesNames;
  QString mInteractiveTraceMsgs;
  QString mDaemonTraceMsgs;
};
