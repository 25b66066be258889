/*
 * Gives callers of this class the same dated, pooled and size-limited logging as LogWriter,
 * through a shared instance of its own. Messages pass from WriteLogMessage to writeText and on to
 * the file, with the log shortened beforehand when it has grown too large. The mutex is taken in
 * the public methods; writeText and truncateLocked rely on it being held already.
 */
#include "agent/LogWritter.h"

#include "common/logs/KVLogger.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"

#include <QFile>

#include <cstdio>

LogWritter& LogWritter::SharedLogWritter() {
  static LogWritter writer;
  return writer;
}

QString LogWritter::LogFileLocation() const {
  QMutexLocker lock(&mutex_);
  return mLogFileLocation;
}

void LogWritter::SetLogFileLocation(const QString& path) {
  QMutexLocker lock(&mutex_);
  mLogFileLocation = path;
}

QString LogWritter::MessagePool() const {
  QMutexLocker lock(&mutex_);
  return mMessagePool;
}

void LogWritter::ClearMessagePool() {
  QMutexLocker lock(&mutex_);
  mMessagePool.clear();
}

QString LogWritter::logLine(const QString& message) {
  return KVLogger::logDate() + QStringLiteral(" : ") + message + QStringLiteral(" \n\n");
}

int LogWritter::WriteLogMessage(const QString& message, bool flush) {
  // The line is formed before the lock is taken, which keeps the locked stretch short; its date is
  // therefore that of the call, not of the file write.
  const QString line = logLine(message);
  QMutexLocker lock(&mutex_);
  QString text;
  if (flush) {
    if (mMessagePool.isEmpty()) {
      text = line;
    } else {
      mMessagePool += line;
      text.swap(mMessagePool);
    }
  } else {
    mMessagePool += line;
    // The swap leaves the pool empty and makes the whole backlog, this line included, due for
    // writing.
    if (mMessagePool.size() > kPoolLimit) text.swap(mMessagePool);
  }
  if (!text.isEmpty() && !mLogFileLocation.isEmpty()) writeText(text);
  return 0;
}

void LogWritter::TruncateLogFile() {
  QMutexLocker lock(&mutex_);
  truncateLocked();
}

void LogWritter::writeText(const QString& text) {
  truncateLocked();
  // Write failures are not reported: the log is the only place they could go.
  writeToFile(mLogFileLocation, text);
}

void LogWritter::truncateLocked() {
  if (mLogFileLocation.isEmpty()) return;
  QFile log(mLogFileLocation);
  if (!log.exists() || log.size() < kTruncateSize || !log.open(QIODevice::ReadOnly)) return;
  // Integer division rounds down: 1,234,567 bytes keep 123,456, and reading starts at offset
  // 1,111,111.
  const qint64 keep = log.size() * 10 / 100;
  log.seek(log.size() - keep);
  const QByteArray tail = log.read(keep);
  log.close();
  // Placed beside the log, so the rename stays within one folder and does not have to cross file
  // systems.
  const QString temp = mLogFileLocation + QStringLiteral("_temp");
  // The temporary file takes the log's place in one rename.
  if (platform::writeFileAtomically(temp, tail))
    std::rename(platform::filenames::nativePath(temp).constData(),
                platform::filenames::nativePath(mLogFileLocation).constData());
}
