#pragma once
// The process-wide buffered logger: progress and trace lines of a transfer are collected and
// written in batches of about 50,000 characters, or when a caller asks (at the end of an
// operation and before the process exits). Each file has a buffer of its own, so a line always
// reaches the file it was written for, and in the order it was written: the unbuffered writes of
// KVLogger go through writeLine here, which writes what the file's buffer holds first. Every
// buffer is guarded by one lock, so any thread may log; the lock is never held while a buffer is
// written to disk, so no thread waits for another's disk write to log a line.
#include <QHash>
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
  // A finished line (`text`, its end included) for the file at `path`, written at once after
  // what the file's buffer holds.
  void writeLine(const QString& path, const QString& text);
  // Every buffer is written out to its file (a new operation starts its logs).
  void refreshSessionLogBuffer();
  void writeUsingMainThread();

  // Characters waiting for the file at `path`, and for the two traces; for tests and diagnostics.
  int pending(const QString& path) const;
  int pendingInteractiveTrace() const;
  int pendingDaemonTrace() const;

 private:
  KVBackupProgressLogger() = default;
  void sessionLine(const QString& message, const QString& pathKey, bool flush);
  // Adds `line` to the buffer of `path`; writes the buffer out and empties it when due.
  void append(const QString& path, const QString& line, bool flush);
  // Writes `text` to `path` in its turn, with `lock` (on mutex_) released during the write.
  void writeOut(QMutexLocker<QMutex>& lock, const QString& text, const QString& path);

  mutable QMutex mutex_;
  QWaitCondition writeTurn_;
  quint64 nextWrite_ = 0;
  quint64 writing_ = 0;
  QHash<QString, QString> buffers_;  // by the file's path
};

// A line of the interactive program's trace through the process-wide logger; written out at once
// when `flush`, else with the next batch.
inline void interactiveTrace(const QString& line, bool flush = true) {
  KVBackupProgressLogger::progressLogger().logInteractiveTrace(line, flush);
}
