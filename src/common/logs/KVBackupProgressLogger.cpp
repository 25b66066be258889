#include "common/logs/KVBackupProgressLogger.h"

#include "common/text/KVLocalizedString.h"
#include "common/logs/KVLogger.h"

namespace {

// Writes and empties `buffer` when it reached the threshold or a flush is asked for.
void writeOutIfDue(QString& buffer, const QString& path, bool force) {
  if (buffer.size() >= KVBackupProgressLogger::kFlushThreshold || force) {
    writeToFile(path, buffer);
    buffer.clear();
  }
}

}  // namespace

KVBackupProgressLogger& KVBackupProgressLogger::progressLogger() {
  static KVBackupProgressLogger* instance = new KVBackupProgressLogger();  // lives for the process
  return *instance;
}

void KVBackupProgressLogger::logInteractiveTrace(const QString& message, bool flush) {
  if (message.isNull()) return;
  const QString line = KVLogger::traceLine(message);
  QMutexLocker lock(&mutex_);
  mInteractiveTraceMsgs += line;
  writeOutIfDue(mInteractiveTraceMsgs, KVLocalizedPath(QStringLiteral("InteractiveTraceFilePath")),
                flush);
}

void KVBackupProgressLogger::logDaemonTrace(const QString& message, bool flush) {
  if (message.isNull()) return;
  const QString line = message.isEmpty() ? QString() : KVLogger::traceLine(message);
  QMutexLocker lock(&mutex_);
  mDaemonTraceMsgs += line;
  writeOutIfDue(mDaemonTraceMsgs, KVLocalizedPath(QStringLiteral("DaemonTraceFilePath")), flush);
}

void KVBackupProgressLogger::sessionLine(const QString& message, const QString& pathKey,
                                         bool flush) {
  const QString line = KVLogger::levelledLine(message, KVLogInformation);
  QMutexLocker lock(&mutex_);
  mProgressedBackupFilesNames += line;
  writeOutIfDue(mProgressedBackupFilesNames, KVLocalizedPath(pathKey), flush);
}

void KVBackupProgressLogger::logDerivudSession(const QString& message, bool flush) {
  sessionLine(message, QStringLiteral("InteractiveSessionLog"), flush);
}

void KVBackupProgressLogger::logDaemonSession(const QString& message, bool flush) {
  sessionLine(message, QStringLiteral("ScheduledBackupLog"), flush);
}

void KVBackupProgressLogger::writeSessionLog(const QString& message, const QString& path,
                                             bool flush) {
  const QString line =
      message.isNull() ? QString() : KVLogger::levelledLine(message, KVLogInformation);
  QMutexLocker lock(&mutex_);
  mProgressedSessionFilesNames += line;
  // A null message is the way to force the buffer out.
  writeOutIfDue(mProgressedSessionFilesNames, path, flush || message.isNull());
}

void KVBackupProgressLogger::refreshSessionLogBuffer() {
  QMutexLocker lock(&mutex_);
  mProgressedSessionFilesNames.clear();
}

void KVBackupProgressLogger::writeUsingMainThread() {
  QMutexLocker lock(&mutex_);
  writeToFile(KVLocalizedPath(QStringLiteral("DaemonTraceFilePath")), mDaemonTraceMsgs);
}

int KVBackupProgressLogger::pendingInteractiveTrace() const {
  QMutexLocker lock(&mutex_);
  return int(mInteractiveTraceMsgs.size());
}
int KVBackupProgressLogger::pendingDaemonTrace() const {
  QMutexLocker lock(&mutex_);
  return int(mDaemonTraceMsgs.size());
}
int KVBackupProgressLogger::pendingBackupSession() const {
  QMutexLocker lock(&mutex_);
  return int(mProgressedBackupFilesNames.size());
}
int KVBackupProgressLogger::pendingSession() const {
  QMutexLocker lock(&mutex_);
  return int(mProgressedSessionFilesNames.size());
}
