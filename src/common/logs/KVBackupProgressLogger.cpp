#include "common/logs/KVBackupProgressLogger.h"

#include "common/logs/KVLogger.h"
#include "common/text/KVLocalizedString.h"

#include <utility>

KVBackupProgressLogger& KVBackupProgressLogger::progressLogger() {
  static KVBackupProgressLogger* instance = new KVBackupProgressLogger();  // lives for the process
  return *instance;
}

void KVBackupProgressLogger::append(const QString& path, const QString& line, bool flush) {
  if (path.isEmpty()) return;
  QMutexLocker lock(&mutex_);
  QString& buffer = buffers_[path];
  buffer += line;
  if (buffer.size() < kFlushThreshold && !flush) return;
  QString text = std::exchange(buffer, QString());
  buffers_.remove(path);
  writeOut(lock, text, path);
}

void KVBackupProgressLogger::writeOut(QMutexLocker<QMutex>& lock, const QString& text, const QString& path) {
  // Buffers go to disk in the order they were taken, one at a time, with the lock released so
  // that other threads keep logging while a write waits for the disk.
  const quint64 ticket = nextWrite_++;
  while (writing_ != ticket) writeTurn_.wait(&mutex_);
  lock.unlock();
  writeToFile(path, text);
  lock.relock();
  ++writing_;
  writeTurn_.wakeAll();
}

void KVBackupProgressLogger::writeLine(const QString& path, const QString& text) { append(path, text, true); }

void KVBackupProgressLogger::logInteractiveTrace(const QString& message, bool flush) {
  if (message.isNull()) return;
  append(localizedPath(QStringLiteral("InteractiveTraceFilePath")), KVLogger::traceLine(message), flush);
}

void KVBackupProgressLogger::logDaemonTrace(const QString& message, bool flush) {
  if (message.isNull()) return;
  append(localizedPath(QStringLiteral("DaemonTraceFilePath")),
         message.isEmpty() ? QString() : KVLogger::traceLine(message), flush);
}

void KVBackupProgressLogger::sessionLine(const QString& message, const QString& pathKey, bool flush) {
  // A null message only forces the buffer out, as for a run's session file: it is no line.
  append(localizedPath(pathKey), message.isNull() ? QString() : KVLogger::levelledLine(message, KVLogInformation),
         flush || message.isNull());
}

void KVBackupProgressLogger::logDerivudSession(const QString& message, bool flush) {
  sessionLine(message, QStringLiteral("InteractiveSessionLog"), flush);
}

void KVBackupProgressLogger::logDaemonSession(const QString& message, bool flush) {
  sessionLine(message, QStringLiteral("ScheduledBackupLog"), flush);
}

void KVBackupProgressLogger::writeSessionLog(const QString& message, const QString& path, bool flush) {
  // A null message is the way to force the buffer out.
  append(path, message.isNull() ? QString() : KVLogger::levelledLine(message, KVLogInformation),
         flush || message.isNull());
}

void KVBackupProgressLogger::refreshSessionLogBuffer() {
  QMutexLocker lock(&mutex_);
  while (!buffers_.isEmpty()) {
    auto first = buffers_.begin();
    const QString path = first.key();
    const QString text = first.value();
    buffers_.erase(first);
    writeOut(lock, text, path);
  }
}

void KVBackupProgressLogger::writeUsingMainThread() {
  const QString path = localizedPath(QStringLiteral("DaemonTraceFilePath"));
  QMutexLocker lock(&mutex_);
  writeOut(lock, buffers_.value(path), path);  // a copy: written, not emptied
}

int KVBackupProgressLogger::pending(const QString& path) const {
  QMutexLocker lock(&mutex_);
  return int(buffers_.value(path).size());
}
int KVBackupProgressLogger::pendingInteractiveTrace() const {
  return pending(localizedPath(QStringLiteral("InteractiveTraceFilePath")));
}
int KVBackupProgressLogger::pendingDaemonTrace() const {
  return pending(localizedPath(QStringLiteral("DaemonTraceFilePath")));
}
