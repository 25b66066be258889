#pragma once
// The process-wide buffered logger: progress and trace lines of a transfer are collected and
// written in batches of about 50,000 characters, or when a caller asks (at the end of an
// operation and before the process exits). A buffer goes whole to the file the writing call
// names. Every buffer is guarded by one lock, so any thread may log; the lock is never held while
// a buffer is written to disk, so no thread waits for another's disk write to log a line.
#include <QMutex>
#include <QString>
#include <QWaitCondition>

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
  // Adds `line` to `buffer`; writes the buffer out and empties it when due.
  void append(QString& buffer, const QString& line, const QString& path, bool flush);
  // Writes `text` to `path` in its turn, with `lock` (on mutex_) released during the write.
  void writeOut(QMutexLocker<QMutex>& lock, const QString& text, const QString& path);

  mutable QMutex mutex_;
  QWaitCondition writeTurn_;
  quint64 nextWrite_ = 0;
  quint64 writing_ = 0;
  QString progressedBackupFilesNames_;
  QString progressedSessionFilesNames_;
  QString interactiveTraceMsgs_;
  QString daemonTraceMsgs_;
};

// A line of the interactive program's trace through the process-wide logger; written out at once
// when `flush`, else with the next batch.
inline void interactiveTrace(const QString& line, bool flush = true) {
  KVBackupProgressLogger::progressLogger().logInteractiveTrace(line, flush);
}
