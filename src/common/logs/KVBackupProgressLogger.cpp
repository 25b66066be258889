#include "common/logs/KVBackupProgressLogger.h"

#include "common/logs/KVLogger.h"
#include "common/text/KVLocalizedString.h"

#include <utility>

KVBackupProgressLogger& KVBackupProgressLogger::progressLogger() {
  static KVBackupProgressLogger* instance = new KVBackupProgressLogger();  // lives for the process
  return *instance;
}

void KVBackupProgressLogger::append(QString& buffer, const QString& line, const QString& path, bool flush) {
  QMutexLocker lock(&mutex_);
  buffer += line;
  if (buffer.size() < kFlushThreshold && !flush) return;
  writeOut(lock, std::exchange(buffer, QString()), path);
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

void KVBackupProgressLogger::logInteractiveTrace(const QString& message, bool flush) {
  if (message.isNull()) return;
  append(interactiveTraceMsgs_, KVLogger::traceLine(message), localizedPath(QStringLiteral("InteractiveTraceFilePath")),
         flush);
}

void KVBackupProgressLogger::logDaemonTrace(const QString& message, bool flush) {
  if (message.isNull()) return;
  append(daemonTraceMsgs_, message.isEmpty() ? QString() : KVLogger::traceLine(message),
         localizedPath(QStringLiteral("DaemonTraceFilePath")), flush);
}

void KVBackupProgressLogger::sessionLine(const QString& message, const QString& pathKey, bool flush) {
  // A null message only forces the buffer out, as for a run's session file: it is no line.
  append(progressedBackupFilesNames_, message.isNull() ? QString() : KVLogger::levelledLine(message, KVLogInformation),
         localizedPath(pathKey), flush || message.isNull());
}

void KVBackupProgressLogger::logDerivudSession(const QString& message, bool flush) {
  sessionLine(message, QStringLiteral("InteractiveSessionLog"), flush);
}

void KVBackupProgressLogger::logDaemonSession(const QString& message, bool flush) {
  sessionLine(message, QStringLiteral("ScheduledBackupLog"), flush);
}

void KVBackupProgressLogger::writeSessionLog(const QString& message, const QString& path, bool flush) {
  // A null message is the way to force the buffer out.
  append(progressedSessionFilesNames_, message.isNull() ? QString() : KVLogger::levelledLine(message, KVLogInformation),
         path, flush || message.isNull());
}

void KVBackupProgressLogger::refreshSessionLogBuffer() {
  QMutexLocker lock(&mutex_);
  progressedSessionFilesNames_.clear();
}

void KVBackupProgressLogger::writeUsingMainThread() {
  const QString path = localizedPath(QStringLiteral("DaemonTraceFilePath"));
  QMutexLocker lock(&mutex_);
  writeOut(lock, QString(daemonTraceMsgs_), path);  // a copy: written, not emptied
}

int KVBackupProgressLogger::pendingInteractiveTrace() const {
  QMutexLocker lock(&mutex_);
  return int(interactiveTraceMsgs_.size());
}
int KVBackupProgressLogger::pendingDaemonTrace() const {
  QMutexLocker lock(&mutex_);
  return int(daemonTraceMsgs_.size());
}
int KVBackupProgressLogger::pendingBackupSession() const {
  QMutexLocker lock(&mutex_);
  return int(progressedBackupFilesNames_.size());
}
int KVBackupProgressLogger::pendingSession() const {
  QMutexLocker lock(&mutex_);
  return int(progressedSessionFilesNames_.size());
}
