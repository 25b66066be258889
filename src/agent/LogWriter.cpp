/*
 * Collects dated lines and appends them to the log file, either at once or after a stay in the
 * memory pool. writeLogMessage decides under the mutex what is due and hands it to writeText,
 * which first shortens an oversized log. writeText and truncateLocked expect the caller to hold
 * the mutex, which is not recursive: calling truncateLogFile from them would deadlock.
 */
#include "agent/LogWriter.h"

#include "common/logs/KVLogger.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"

#include <QFile>

#include <cstdio>

LogWriter& LogWriter::sharedLogWriter() {
  static LogWriter writer;
  return writer;
}

QString LogWriter::logFileLocation() const {
  QMutexLocker lock(&mutex_);
  return logFileLocation_;
}

void LogWriter::setLogFileLocation(const QString& path) {
  QMutexLocker lock(&mutex_);
  logFileLocation_ = path;
}

QString LogWriter::messagePool() const {
  QMutexLocker lock(&mutex_);
  return messagePool_;
}

void LogWriter::clearMessagePool() {
  QMutexLocker lock(&mutex_);
  messagePool_.clear();
}

QString LogWriter::logLine(const QString& message) {
  return KVLogger::logDate() + QStringLiteral(" : ") + message + QStringLiteral(" \n\n");
}

int LogWriter::writeLogMessage(const QString& message, bool flush) {
  const QString line = logLine(message);
  QMutexLocker lock(&mutex_);
  QString text;
  if (flush) {
    if (messagePool_.isEmpty()) {
      text = line;
    } else {
      // Pooled lines are older, so the new line goes behind them; the swap then empties the pool
      // in the same step.
      messagePool_ += line;
      text.swap(messagePool_);
    }
  } else {
    messagePool_ += line;
    if (messagePool_.size() > kPoolLimit) text.swap(messagePool_);
  }
  // Without a location the text taken from the pool is dropped, not put back.
  if (!text.isEmpty() && !logFileLocation_.isEmpty()) writeText(text);
  return 0;
}

void LogWriter::truncateLogFile() {
  QMutexLocker lock(&mutex_);
  truncateLocked();
}

void LogWriter::writeText(const QString& text) {
  truncateLocked();
  // Write failures are not reported: the log is the only place they could go.
  writeToFile(logFileLocation_, text);
}

void LogWriter::truncateLocked() {
  if (logFileLocation_.isEmpty()) return;
  QFile log(logFileLocation_);
  if (!log.exists() || log.size() < kTruncateSize || !log.open(QIODevice::ReadOnly)) return;
  // A log of 1,048,576 bytes keeps its last 104,857. The cut counts bytes, so the tail may begin
  // in the middle of a line.
  const qint64 keep = log.size() * 10 / 100;
  log.seek(log.size() - keep);
  const QByteArray tail = log.read(keep);
  log.close();
  const QString temp = logFileLocation_ + QStringLiteral("_temp");
  // The temporary file takes the log's place in one rename.
  if (platform::writeFileAtomically(temp, tail))
    std::rename(platform::filenames::nativePath(temp).constData(),
                platform::filenames::nativePath(logFileLocation_).constData());
}
